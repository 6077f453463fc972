#pragma once

#include "Olvex/Export.h"
#include "Olvex/WideCharDestination.h"
#include "Qel/QelBase.h"

/// \file
/// Collecting wide text in memory.

namespace Olvex {

/// Collects wide text in memory.
class OLVEX_API WideCharMemoryBufferDestination : public WideCharDestination {
public:
    ~WideCharMemoryBufferDestination() override { }
    /// The size of the text held.
    /// \return Twice the number of characters held, whatever the size of
    /// wchar_t.
    virtual unsigned long GetBufferSize() const = 0;
    /// Hands over everything received since the previous call; the buffer
    /// starts anew.
    /// \return The text, owned by the caller, NUL-terminated, with its length
    /// in characters.
    virtual QelBase::ReturnWString GetContents() = 0;
};

/// Creates an empty wide memory destination.
/// \return The destination, holding the only reference.
OLVEX_API QelBase::ReturnPtrI<WideCharMemoryBufferDestination> CreateWideCharMemoryBufferDestination();

} // namespace Olvex
