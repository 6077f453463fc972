#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// Output for UTF-8 writers.

namespace Olvex {

/// Receives UTF-8 text in chunks, in order. Implement it, mixing in
/// QelSynch::ReferenceCountedImpl<unsigned int>, to send a writer's output
/// anywhere else than a file or memory; whatever OutputChunk throws reaches
/// the writer's caller unchanged.
class OLVEX_API UTF8Destination : public virtual QelBase::ReferenceCounted {
public:
    ~UTF8Destination() override { }
    /// Takes the next chunk of text.
    /// \param data The chunk's first byte. The chunk is not NUL-terminated,
    /// may be empty, and belongs to the caller: it is valid only for the
    /// duration of the call, so copy what you keep.
    /// \param length The chunk's length in bytes.
    virtual void OutputChunk(const char* data, unsigned long length) = 0;
};

} // namespace Olvex
