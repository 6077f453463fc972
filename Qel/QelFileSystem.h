#pragma once

#include "Qel/QelExport.h"

namespace QelFileSystem {

// Process-wide set-up of the file services, held by a module while it may use
// them. POSIX file access needs no global state, so there is nothing to set up
// or tear down; holding one keeps the module's lifetime explicit.
class QEL_API Initializer {
public:
    Initializer() noexcept {}
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;
    ~Initializer() {}
};

} // namespace QelFileSystem
