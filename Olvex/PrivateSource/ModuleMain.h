#pragma once

#include "Qel/QelFileSystem.h"

namespace Olvex {

// The module's one resource: the file services that file sources and file
// destinations use.
class ModuleMain {
public:
    ModuleMain();
    ModuleMain(const ModuleMain&) = delete;
    ModuleMain& operator=(const ModuleMain&) = delete;
    ~ModuleMain();

private:
    QelFileSystem::Initializer fileSystem;
};

} // namespace Olvex
