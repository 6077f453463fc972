#pragma once

#include "Olvex/Export.h"
#include "Olvex/UTF8Destination.h"
#include "Qel/QelBase.h"

/// \file
/// Collecting UTF-8 text in memory.

namespace Olvex {

/// Collects UTF-8 text in memory.
class OLVEX_API UTF8MemoryBufferDestination : public UTF8Destination {
public:
    ~UTF8MemoryBufferDestination() override { }
    /// Hands over everything received since the previous call; the buffer
    /// starts anew.
    /// \return The text, owned by the caller, NUL-terminated, with its length
    /// in bytes.
    virtual QelBase::ReturnString GetContents() = 0;
};

/// Creates an empty memory destination.
/// \return The destination, holding the only reference.
OLVEX_API QelBase::ReturnPtrI<UTF8MemoryBufferDestination> CreateUTF8MemoryBufferDestination();

} // namespace Olvex
