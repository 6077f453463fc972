#pragma once

#include "Olvex/Export.h"
#include "Olvex/WideCharDestination.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Collects wide text in memory.
class OLVEX_API WideCharMemoryBufferDestination : public WideCharDestination {
public:
    ~WideCharMemoryBufferDestination() override { }
    // Twice the number of characters held.
    virtual unsigned long GetBufferSize() const = 0;
    // Everything received since the previous call; the buffer starts anew.
    virtual QelBase::ReturnWString GetContents() = 0;
};

OLVEX_API QelBase::ReturnPtrI<WideCharMemoryBufferDestination> CreateWideCharMemoryBufferDestination();

} // namespace Olvex
