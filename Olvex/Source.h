#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"

#include <cstddef>

/// \file
/// Input for readers, and the sources over files, memory and descriptors.

namespace Olvex {

/// Where a reader takes its input bytes from. Implement it, mixing in
/// QelSynch::ReferenceCountedImpl<unsigned int>, to read from anything else
/// than a file; anything it throws ends the parse and reaches the caller of
/// Reader::Parse unchanged.
class OLVEX_API Source : public virtual QelBase::ReferenceCounted {
public:
    ~Source() override { }
    /// The input's encoding.
    /// \return One of the ENCODING_ constants (or a string equal to one), or
    /// null when the encoding is to be detected from the first bytes. The
    /// string must stay valid while the source lives.
    virtual const char* GetEncoding() = 0;
    /// Replaces the buffer's contents with the next bytes of the input.
    /// \param buffer The reader's buffer, borrowed for the call: write at most
    /// GetCapacity() bytes at GetData() and set their number with SetSize.
    /// A size of 0 marks the end of the input; any other size, however small,
    /// is not an end.
    virtual void ReadBytes(QelDataType::Binary& buffer) = 0;
};

/// Opens the file at path for reading. A leading byte-order mark (UTF-8,
/// UTF-16 or UTF-32, either byte order) names the encoding and is skipped;
/// without one the reader detects the encoding. The source holds the file
/// open, under a shared lock, until it is released.
/// \param path The file's path, a NUL-terminated wide string; copied.
/// \return The source, holding the only reference.
/// \throws QelFileSystem::FileException when the file cannot be opened or read
/// ("Cannot open '/data/in.xml' for reading: No such file or directory.").
/// \throws QelBase::InvalidArgumentException for a null path.
OLVEX_API QelBase::ReturnPtrI<Source> CreateFileSource(const wchar_t* path);

/// Opens the file at path for reading, as the wide form does.
/// \param path The file's path as the operating system takes it, such as
/// `std::filesystem::path::c_str()` gives: a NUL-terminated byte string
/// passed to the system unchanged, without any conversion; copied. Messages
/// show it decoded from UTF-8, with U+FFFD for bytes that are not UTF-8.
/// \return The source, holding the only reference.
/// \throws QelFileSystem::FileException when the file cannot be opened or read,
/// naming the path and the system's reason.
/// \throws QelBase::InvalidArgumentException for a null path.
OLVEX_API QelBase::ReturnPtrI<Source> CreateFileSource(const char* path);

/// A null path of no type (`nullptr`) is refused as a null wide path. The
/// literal 0 is ambiguous between the two forms and does not compile.
/// \return Never: it always throws.
/// \throws QelBase::InvalidArgumentException always.
inline QelBase::ReturnPtrI<Source> CreateFileSource(std::nullptr_t)
{
    return CreateFileSource(static_cast<const wchar_t*>(nullptr));
}

/// Reads bytes in memory, in place, copying them into the reader's buffer as
/// it asks for them. A leading byte-order mark names the encoding and is
/// skipped, as for a file, so a document downloaded into memory reads like the
/// same file.
/// \param bytes The input, owned by the caller, who keeps it alive and
/// unchanged while the source is used; may be null when length is 0.
/// \param length The number of bytes at bytes.
/// \return The source, holding the only reference.
/// \throws Olvex::Exception for null bytes with a length
/// ("Olvex::CreateMemorySource(): Null bytes.").
OLVEX_API QelBase::ReturnPtrI<Source> CreateMemorySource(const void* bytes, unsigned long length);

/// Streams from an open descriptor: a pipe, a socket, standard input, or a
/// file from its current position. The input is read as it arrives and never
/// held whole. A leading byte-order mark names the encoding and is skipped,
/// as for a file; the bytes read to look for it reach the reader all the same,
/// so nothing is sought back.
/// \param descriptor The descriptor, which stays the caller's: the source
/// never closes it, and the caller closes it once the source is gone.
/// \return The source, holding the only reference.
/// \throws Olvex::Exception when the descriptor cannot be read, at creation
/// too, since the mark is looked for there, naming the descriptor and the
/// system's reason ("Cannot read from descriptor 0: Bad file descriptor.");
/// reads are retried when a signal interrupts them.
OLVEX_API QelBase::ReturnPtrI<Source> CreateDescriptorSource(int descriptor);

} // namespace Olvex
