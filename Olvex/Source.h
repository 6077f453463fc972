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

// Reads length bytes at bytes, in place: the caller keeps them alive and
// unchanged while the source is used. A leading byte-order mark names the
// encoding and is skipped.
OLVEX_API QelBase::ReturnPtrI<Source> CreateMemorySource(const void* bytes, unsigned long length);

// Streams from an open descriptor (a pipe, a socket, standard input, a file
// from its current position) without holding the input whole. The caller
// keeps the descriptor and closes it after the source is gone. A leading
// byte-order mark names the encoding and is skipped; the bytes read to find
// it reach the reader all the same. A read failure is thrown with the
// system's reason, at creation too, since the mark is looked for there.
OLVEX_API QelBase::ReturnPtrI<Source> CreateDescriptorSource(int descriptor);

} // namespace Olvex
