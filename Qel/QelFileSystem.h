#pragma once

#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"
#include "Qel/QelExport.h"

#include <cstddef>
#include <memory>
#include <string>

/// \file
/// File services; the public API meets only FileException.

/// File services.
namespace QelFileSystem {

// Process-wide set-up of the file services, held by a module while it may use
// them. POSIX file access needs no global state, so there is nothing to set up
// or tear down; holding one keeps the module's lifetime explicit.
class QEL_API Initializer {
public:
    Initializer() noexcept { }
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;
    ~Initializer() { }
};

/// Raised when the operating system refuses a file operation. The text names
/// the path and the system's reason, for instance
/// "Cannot open '/data/in.xml' for reading: No such file or directory."
class QEL_API FileException : public QelBase::Message { };

class ReadableFile;
class WriteableFile;

// Opens an existing file for reading, positioned at its start. The result is
// never null: every failure (a missing file, a directory, no permission, a
// path that is not valid Unicode) raises FileException, and a null path raises
// QelBase::InvalidArgumentException. The file is returned in its sole owner
// so that it cannot leak between the call and whoever keeps it.
QEL_API QelBase::StrongPtr<ReadableFile> OpenReadableFile(const wchar_t* path);
// The same with the path as the operating system takes it, passed to it
// unchanged; messages show it decoded from UTF-8, with U+FFFD for bytes that
// are not.
QEL_API QelBase::StrongPtr<ReadableFile> OpenReadableFile(const char* path);
// A null path of no type, refused as a null wide one.
inline QelBase::StrongPtr<ReadableFile> OpenReadableFile(std::nullptr_t)
{
    return OpenReadableFile(static_cast<const wchar_t*>(nullptr));
}

class QEL_API ReadableFile {
public:
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    virtual ~ReadableFile();

    // Fills binary from the current position with as many bytes as it can
    // hold, or as many as are left, and sets its size to that number (0 at the
    // end of the file); the position advances by the same amount. With
    // requireFull, a file that ends before the binary is full is an error
    // rather than a short read, for callers that expect a record of fixed size;
    // the bytes that were there are still in binary.
    void Read(QelDataType::Binary& binary, bool requireFull);

    // The next read starts offset bytes from the start of the file. A position
    // past the end is allowed; reads there find the end of the file.
    void SetPosition(unsigned long long offset);

    // A shared advisory lock on the file for the lock object's life: other
    // readers may hold one too, while anyone asking for an exclusive lock on
    // the same file waits. Waits itself while an exclusive lock is held. It
    // must not outlive the file it locks.
    class QEL_API ReadSmartLock {
    public:
        explicit ReadSmartLock(ReadableFile& file);
        ReadSmartLock(const ReadSmartLock&) = delete;
        ReadSmartLock& operator=(const ReadSmartLock&) = delete;
        ~ReadSmartLock();

    private:
        ReadableFile& file;
    };

private:
    friend QelBase::StrongPtr<ReadableFile> OpenReadableFile(const char* path);
    ReadableFile(int descriptor, std::wstring path) noexcept;

    int descriptor;
    std::wstring path;
};

// What becomes of the bytes written so far when a WriteableFile is destroyed
// without a successful CommitAndClose. The target is left untouched in both
// cases.
enum IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED {
    // The temporary file stays beside the target, holding every byte written,
    // so that an interrupted document can be recovered by hand.
    KEEP_TEMPORARY_FILE = 0,
    // The temporary file is deleted.
    REMOVE_TEMPORARY_FILE = 1
};

// Prepares to replace the file at path, which need not exist yet, though its
// folder must. The bytes written go to a new temporary file in the same
// folder; the target changes only at CommitAndClose, and then in one step.
// The result is never null: a missing folder, a folder without write
// permission, a target that is a directory or a read-only file raise
// FileException, and a null path raises QelBase::InvalidArgumentException.
QEL_API QelBase::StrongPtr<WriteableFile> OpenWriteableFile(const wchar_t* path,
                                                            IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode);
// The same with the path as the operating system takes it, passed to it
// unchanged; messages show it decoded from UTF-8, with U+FFFD for bytes that
// are not.
QEL_API QelBase::StrongPtr<WriteableFile> OpenWriteableFile(const char* path, IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode);
// A null path of no type, refused as a null wide one.
inline QelBase::StrongPtr<WriteableFile> OpenWriteableFile(std::nullptr_t, IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode)
{
    return OpenWriteableFile(static_cast<const wchar_t*>(nullptr), mode);
}

// A file that is written completely or not at all. Readers of the target see
// either its previous content or the whole new content, never a part: the
// bytes collect in a temporary file that CommitAndClose puts in the target's
// place by renaming. An existing target's permission bits carry over to the
// new content; a new target gets those of any newly created file.
//
// A failed write leaves the content with a gap, so from then on writes and
// CommitAndClose raise, until Prepare starts the content afresh.
class QEL_API WriteableFile {
public:
    WriteableFile(const WriteableFile&) = delete;
    WriteableFile& operator=(const WriteableFile&) = delete;
    // Never throws. Without a successful CommitAndClose the target keeps its
    // content and the temporary file is treated as the mode asks.
    virtual ~WriteableFile();

    // Starts the content afresh, discarding every byte written so far, so
    // that a caller can begin or restart a document from a known state.
    // Returns whether anything was discarded.
    bool Prepare();

    // Appends length bytes. Small writes are gathered in memory and reach the
    // operating system in large blocks; Flush forces them out.
    void Write(const void* data, unsigned long length);

    // Hands every byte written so far to the operating system. The target is
    // still unchanged afterwards.
    void Flush();

    // Flushes, forces the bytes to the storage device, puts the new content
    // in the target's place and closes the file. When it returns the target
    // holds exactly the bytes written; when it throws the target is
    // unchanged. A call after a successful one does nothing.
    void CommitAndClose();

    // An exclusive advisory lock on the content being written, for the lock
    // object's life. It ends early if the file is committed and closed while
    // it is held, and it must not outlive the file it locks.
    class QEL_API WriteSmartLock {
    public:
        explicit WriteSmartLock(WriteableFile& file);
        WriteSmartLock(const WriteSmartLock&) = delete;
        WriteSmartLock& operator=(const WriteSmartLock&) = delete;
        ~WriteSmartLock();

    private:
        WriteableFile& file;
    };

private:
    friend QelBase::StrongPtr<WriteableFile> OpenWriteableFile(const char* path,
                                                               IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode);
    WriteableFile(int descriptor, std::wstring path, std::string target, std::string temporary,
                  IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode);

    void RequireWritable(const wchar_t* action) const;

    int descriptor;
    std::wstring path;
    std::string target;
    std::string temporary;
    IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode;
    bool committed;
    // Set when bytes may have gone missing on their way to the temporary
    // file; such content is never committed.
    bool damaged;
    std::unique_ptr<char[]> buffer;
    unsigned long buffered;
};

} // namespace QelFileSystem
