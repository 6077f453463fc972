#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Receives UTF-8 text in chunks. A chunk is not NUL-terminated, may be empty,
// and belongs to the caller only for the duration of the call.
class OLVEX_API UTF8Destination : public virtual QelBase::ReferenceCounted {
public:
    ~UTF8Destination() override { }
    virtual void OutputChunk(const char* data, unsigned long length) = 0;
};

} // namespace Olvex
