#pragma once

#include "Olvex/Export.h"
#include "Qel/QelSynch.h"

/// \file
/// Starting and stopping the library.

namespace Olvex {

class ModuleMain;

/// Keeps the library started. Hold one for as long as you use readers,
/// writers, sources or destinations, typically as the first local variable of
/// main. Initializers nest and may be created on any thread: the first one
/// starts the module, the last one to go stops it.
class OLVEX_API Initializer {
public:
    /// Starts the module unless another Initializer already did.
    /// \throws std::bad_alloc when the module cannot be created.
    Initializer();
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;
    /// Stops the module when this is the last Initializer alive. Never throws.
    ~Initializer();
};

/// The module's start-up record that Initializer drives; not for callers.
extern OLVEX_API QelBase::ModuleMainPtr<ModuleMain, ModuleMain> gModuleMainPtr;

} // namespace Olvex
