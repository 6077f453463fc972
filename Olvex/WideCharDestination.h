#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// Output for wide writers.

namespace Olvex {

/// Receives wide text in chunks, in order; the wide form of UTF8Destination.
class OLVEX_API WideCharDestination : public virtual QelBase::ReferenceCounted {
public:
    ~WideCharDestination() override { }
    /// Takes the next chunk of text.
    /// \param data The chunk's first character. The chunk is not
    /// NUL-terminated, may be empty, and is valid only for the duration of
    /// the call.
    /// \param length The chunk's length in characters, not bytes.
    virtual void OutputChunk(const wchar_t* data, unsigned long length) = 0;
};

} // namespace Olvex
