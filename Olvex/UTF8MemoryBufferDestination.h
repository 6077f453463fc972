#pragma once

#include "Olvex/Export.h"
#include "Olvex/UTF8Destination.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Collects UTF-8 text in memory.
class OLVEX_API UTF8MemoryBufferDestination : public UTF8Destination {
public:
    ~UTF8MemoryBufferDestination() override { }
    // Everything received since the previous call; the buffer starts anew.
    virtual QelBase::ReturnString GetContents() = 0;
};

OLVEX_API QelBase::ReturnPtrI<UTF8MemoryBufferDestination> CreateUTF8MemoryBufferDestination();

} // namespace Olvex
