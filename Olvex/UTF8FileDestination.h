#pragma once

#include "Olvex/Export.h"
#include "Olvex/UTF8Destination.h"
#include "Qel/QelBase.h"

#include <cstddef>

/// \file
/// Writing UTF-8 text to a file, replacing it atomically.

namespace Olvex {

/// Writes UTF-8 text to a file. The bytes collect in a temporary file beside
/// the target, which replaces the target in one step at Commit, or failing
/// that when the destination is released, so the target holds either its old
/// content or the whole new document, never a part; unless Discard gave the
/// document up, which leaves the target as it was. An existing target keeps
/// its permission bits.
///
/// A failure at the release cannot be reported; call Commit to learn of it.
class OLVEX_API UTF8FileDestination : public UTF8Destination {
public:
    ~UTF8FileDestination() override { }
    /// Pushes the bytes written so far to the operating system; the target is
    /// still unchanged afterwards.
    /// \throws QelFileSystem::FileException when the system refuses the bytes,
    /// naming the path and the system's reason.
    virtual void Flush() = 0;
    /// Flushes, makes the file durable and replaces the target with it in one
    /// step. After Commit, successful or not, every OutputChunk throws
    /// "Destination is already committed." and the release does nothing more.
    /// \throws QelFileSystem::FileException when the file cannot be written or
    /// put in the target's place, naming the path and the system's reason; the
    /// target is left as it was.
    virtual void Commit() = 0;
    /// Gives the document up, for a writer that finds half way through that it
    /// must not replace the old one: the target keeps its content, and the
    /// bytes written so far are removed at the release. After Discard every
    /// OutputChunk and Commit throws "Destination is discarded.".
    virtual void Discard() = 0;
};

/// Opens a file destination that will replace the file at path, which need
/// not exist yet, though its folder must.
/// \param path The target's path, a NUL-terminated wide string; copied.
/// \param writeByteOrderMark Whether the file starts with the UTF-8
/// byte-order mark (EF BB BF).
/// \return The destination, holding the only reference.
/// \throws QelFileSystem::FileException when the temporary file cannot be
/// created: a missing folder, a folder without write permission, a target
/// that is a directory or a read-only file.
/// \throws QelBase::InvalidArgumentException for a null path.
OLVEX_API QelBase::ReturnPtrI<UTF8FileDestination> CreateUTF8FileDestination(const wchar_t* path,
                                                                             bool writeByteOrderMark);

/// Opens a file destination, as the wide form does.
/// \param path The target's path as the operating system takes it, such as
/// `std::filesystem::path::c_str()` gives: a NUL-terminated byte string
/// passed to the system unchanged, without any conversion; copied. Messages
/// show it decoded from UTF-8, with U+FFFD for bytes that are not UTF-8.
/// \param writeByteOrderMark Whether the file starts with the UTF-8
/// byte-order mark (EF BB BF).
/// \return The destination, holding the only reference.
/// \throws QelFileSystem::FileException when the temporary file cannot be
/// created, naming the path and the system's reason.
/// \throws QelBase::InvalidArgumentException for a null path.
OLVEX_API QelBase::ReturnPtrI<UTF8FileDestination> CreateUTF8FileDestination(const char* path,
                                                                             bool writeByteOrderMark);

/// A null path of no type (`nullptr`) is refused as a null wide path. The
/// literal 0 is ambiguous between the two forms and does not compile.
/// \param writeByteOrderMark Passed on to the wide form.
/// \return Never: it always throws.
/// \throws QelBase::InvalidArgumentException always.
inline QelBase::ReturnPtrI<UTF8FileDestination> CreateUTF8FileDestination(std::nullptr_t, bool writeByteOrderMark)
{
    return CreateUTF8FileDestination(static_cast<const wchar_t*>(nullptr), writeByteOrderMark);
}

} // namespace Olvex
