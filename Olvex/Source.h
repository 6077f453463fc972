#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"

namespace Olvex {

// Where a reader takes its input bytes from.
class OLVEX_API Source : public virtual QelBase::ReferenceCounted {
public:
    ~Source() override { }
    // The input's encoding name (one of the ENCODING_ constants), or null when
    // the encoding is to be detected from the first bytes.
    virtual const char* GetEncoding() = 0;
    // Replaces the buffer's contents with the next bytes of the input, at most
    // its capacity; an empty buffer marks the end of the input.
    virtual void ReadBytes(QelDataType::Binary& buffer) = 0;
};

// Reads the file at path (an open failure is thrown). A leading byte-order
// mark names the encoding and is skipped.
OLVEX_API QelBase::ReturnPtrI<Source> CreateFileSource(const wchar_t* path);

} // namespace Olvex
