#pragma once

#include "Olvex/Export.h"
#include "Qel/QelSynch.h"

namespace Olvex {

class ModuleMain;

// Keep one alive while using the library. Initializers nest: the first one
// starts the module, the last one to go stops it.
class OLVEX_API Initializer {
public:
    Initializer();
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;
    ~Initializer();
};

extern OLVEX_API QelBase::ModuleMainPtr<ModuleMain, ModuleMain> gModuleMainPtr;

} // namespace Olvex
