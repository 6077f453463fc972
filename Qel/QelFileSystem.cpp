#include "Qel/QelFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QelFileSystem {

namespace {

// Large enough that a document written in many small pieces costs few system
// calls, small enough to be irrelevant next to the document itself.
constexpr unsigned long WriteBufferSize = 64 * 1024;

// One read or write system call is kept well below what every platform
// accepts in a single call; the loops around them carry on with the rest.
constexpr unsigned long LargestTransfer = 1ul << 30;

std::wstring SystemReason(int error)
{
    const std::string text = std::generic_category().message(error);
    const QelBase::ReturnWString wide = QelBase::ASCIIToWideChar(text.c_str(), true);
    return std::wstring(wide.Get(), wide.GetLength());
}

// Every message reads "<action> '<path>'<purpose>: <reason>.", so that the
// path and the system's own words are always there to act on.
[[noreturn]] void ThrowFileError(const wchar_t* action, const std::wstring& path, const wchar_t* purpose,
                                 const std::wstring& reason)
{
    const std::wstring message = std::wstring(action) + L" '" + path + L"'" + purpose + L": " + reason + L".";
    throw QelBase::ExceptionImpl<FileException>(message.c_str());
}

// Its arguments build nothing, so errno passed to it is still the one that
// the failed call left.
[[noreturn]] void ThrowFileError(const wchar_t* action, const std::wstring& path, const wchar_t* purpose, int error)
{
    ThrowFileError(action, path, purpose, SystemReason(error));
}

[[noreturn]] void ThrowNullPath(const wchar_t* function)
{
    const std::wstring message = std::wstring(function) + L"(): Null path.";
    throw QelBase::ExceptionImpl<QelBase::InvalidArgumentException>(message.c_str());
}

std::wstring CheckedPath(const wchar_t* path, const wchar_t* function)
{
    if (!path)
        ThrowNullPath(function);
    return path;
}

// A path as the system takes it, shown in messages as UTF-8 where it is.
std::wstring DisplayPath(const char* path, const wchar_t* function)
{
    if (!path)
        ThrowNullPath(function);
    const QelBase::ReturnWString wide = QelBase::UTF8ToWideCharForDisplay(path);
    return std::wstring(wide.Get(), wide.GetLength());
}

// The operating system takes UTF-8 paths. A path that has no UTF-8 form
// cannot name a file, which is the caller's problem with that path rather
// than a malformed string somewhere, so it is reported like other open errors.
std::string SystemPath(const std::wstring& path, const wchar_t* purpose)
{
    try {
        const QelBase::ReturnString utf8 = QelBase::WideCharToUTF8(path.c_str(), false);
        return std::string(utf8.Get(), utf8.GetLength());
    } catch (const QelBase::StringConversionException& error) {
        std::wstring reason = error.GetMessage();
        if (!reason.empty() && reason.back() == L'.')
            reason.pop_back();
        ThrowFileError(L"Cannot open", path, purpose, reason);
    }
}

int OpenRetrying(const char* path, int flags, mode_t permissions = 0)
{
    int descriptor;
    do
        descriptor = ::open(path, flags, permissions);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int LockRetrying(int descriptor, int operation)
{
    int result;
    do
        result = ::flock(descriptor, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Writes all length bytes, carrying on after short writes and interruptions.
// Returns 0, or the error that stopped it.
int WriteAll(int descriptor, const char* data, unsigned long length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, std::min(length, LargestTransfer));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        length -= static_cast<unsigned long>(written);
    }
    return 0;
}

// Closes a descriptor unless ownership has been handed on, so that no exit
// from the open functions leaks one.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor) noexcept : descriptor(descriptor) { }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    ~DescriptorGuard()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int Release() noexcept
    {
        const int released = descriptor;
        descriptor = -1;
        return released;
    }

private:
    int descriptor;
};

// The folder part of a path with its final slash, or nothing for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Temporary files are named after their target, hidden, and made unique by a
// number that differs between processes, between calls and over time. The
// name is only a first guess: creation with O_EXCL is what guarantees that
// the file is new, and a taken name just leads to the next guess.
std::string TemporaryName(const std::string& folder, const std::string& name)
{
    static std::atomic<unsigned long long> counter(0);
    unsigned long long unique = static_cast<unsigned long long>(::getpid()) << 40;
    unique ^= static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    unique ^= ++counter * 0x9E3779B97F4A7C15ull;
    static const char digits[] = "0123456789abcdef";
    std::string suffix(16, '0');
    for (char& digit : suffix) {
        digit = digits[unique & 0xF];
        unique >>= 4;
    }
    return folder + "." + name + "." + suffix + ".tmp";
}

// Makes a completed rename survive a crash. A failure here cannot be
// reported usefully: the new content is already in the target's place, so
// raising would tell the caller that a save had failed when it had not.
void SyncFolder(const std::string& folder)
{
    const int descriptor = OpenRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

QelBase::StrongPtr<ReadableFile> OpenReadableFile(const wchar_t* path)
{
    const std::wstring widePath = CheckedPath(path, L"QelFileSystem::OpenReadableFile");
    return OpenReadableFile(SystemPath(widePath, L" for reading").c_str());
}

QelBase::StrongPtr<ReadableFile> OpenReadableFile(const char* path)
{
    std::wstring widePath = DisplayPath(path, L"QelFileSystem::OpenReadableFile");
    const int descriptor = OpenRetrying(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        ThrowFileError(L"Cannot open", widePath, L" for reading", errno);
    DescriptorGuard guard(descriptor);
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        ThrowFileError(L"Cannot open", widePath, L" for reading", errno);
    // Directories open fine for reading on some systems and fail only at the
    // first read; refusing them here gives the clearer message.
    if (S_ISDIR(status.st_mode))
        ThrowFileError(L"Cannot open", widePath, L" for reading", EISDIR);
    QelBase::StrongPtr<ReadableFile> file(new ReadableFile(descriptor, std::move(widePath)));
    guard.Release();
    return file;
}

ReadableFile::ReadableFile(int descriptor, std::wstring path) noexcept : descriptor(descriptor), path(std::move(path))
{
}

ReadableFile::~ReadableFile() { ::close(descriptor); }

void ReadableFile::Read(QelDataType::Binary& binary, bool requireFull)
{
    binary.SetSize(0);
    auto* data = static_cast<char*>(binary.GetData());
    const unsigned long capacity = binary.GetCapacity();
    unsigned long total = 0;
    while (total < capacity) {
        const ssize_t count = ::read(descriptor, data + total, std::min(capacity - total, LargestTransfer));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(L"Cannot read from", path, L"", errno);
        }
        if (count == 0)
            break;
        total += static_cast<unsigned long>(count);
    }
    binary.SetSize(total);
    if (requireFull && total < capacity)
        ThrowFileError(L"Cannot read from", path, L"", L"Unexpected end of file");
}

void ReadableFile::SetPosition(unsigned long long offset)
{
    const std::wstring purpose = L" to " + std::to_wstring(offset);
    if (offset > static_cast<unsigned long long>(std::numeric_limits<off_t>::max()))
        ThrowFileError(L"Cannot set the position in", path, purpose.c_str(), EOVERFLOW);
    if (::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0)
        ThrowFileError(L"Cannot set the position in", path, purpose.c_str(), errno);
}

ReadableFile::ReadSmartLock::ReadSmartLock(ReadableFile& file) : file(file)
{
    if (LockRetrying(file.descriptor, LOCK_SH) != 0)
        ThrowFileError(L"Cannot lock", file.path, L" for reading", errno);
}

ReadableFile::ReadSmartLock::~ReadSmartLock() { ::flock(file.descriptor, LOCK_UN); }

QelBase::StrongPtr<WriteableFile> OpenWriteableFile(const wchar_t* path, IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode)
{
    const std::wstring widePath = CheckedPath(path, L"QelFileSystem::OpenWriteableFile");
    return OpenWriteableFile(SystemPath(widePath, L" for writing").c_str(), mode);
}

QelBase::StrongPtr<WriteableFile> OpenWriteableFile(const char* path, IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode)
{
    std::wstring widePath = DisplayPath(path, L"QelFileSystem::OpenWriteableFile");
    std::string target(path);

    struct stat status;
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        ThrowFileError(L"Cannot open", widePath, L" for writing", errno);
    if (exists && S_ISDIR(status.st_mode))
        ThrowFileError(L"Cannot open", widePath, L" for writing", EISDIR);
    // Renaming needs only the folder's permission, so without this check a
    // read-only file would be replaced as if it were writable.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        ThrowFileError(L"Cannot open", widePath, L" for writing", errno);

    const std::string folder = FolderOf(target);
    // Not empty: a path ending in a slash names a directory, refused above.
    const std::string name = target.substr(folder.size());

    // Created like any new file, so that a new target gets the permissions the
    // process's file-creation mask allows.
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary = TemporaryName(folder, name);
        descriptor = OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            ThrowFileError(L"Cannot open", widePath, L" for writing", errno);
    }
    if (descriptor < 0)
        ThrowFileError(L"Cannot open", widePath, L" for writing", EEXIST);

    DescriptorGuard guard(descriptor);
    try {
        // Only the permission bits: carrying set-user-ID and similar bits over
        // to a file that now belongs to whoever writes it would hand out that
        // writer's rights.
        if (exists && ::fchmod(descriptor, status.st_mode & 0777) != 0)
            ThrowFileError(L"Cannot open", widePath, L" for writing", errno);
        QelBase::StrongPtr<WriteableFile> file(
            new WriteableFile(descriptor, std::move(widePath), std::move(target), temporary, mode));
        guard.Release();
        return file;
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

WriteableFile::WriteableFile(int descriptor, std::wstring path, std::string target, std::string temporary,
                             IF_COMMIT_AND_CLOSE_WAS_NOT_CALLED mode)
    : descriptor(descriptor), path(std::move(path)), target(std::move(target)), temporary(std::move(temporary)),
      mode(mode), committed(false), damaged(false), buffer(new char[WriteBufferSize]), buffered(0)
{
}

WriteableFile::~WriteableFile()
{
    if (committed)
        return;
    if (descriptor >= 0) {
        // Only a kept file is worth completing; a failure here has nowhere to
        // go and leaves the kept file as it stands.
        if (mode == KEEP_TEMPORARY_FILE && !damaged && buffered > 0)
            WriteAll(descriptor, buffer.get(), buffered);
        ::close(descriptor);
    }
    if (mode == REMOVE_TEMPORARY_FILE)
        ::unlink(temporary.c_str());
}

void WriteableFile::RequireWritable(const wchar_t* action) const
{
    if (descriptor < 0)
        ThrowFileError(action, path, L"", L"The file is already closed");
    if (damaged)
        ThrowFileError(action, path, L"", L"An earlier write failed");
}

bool WriteableFile::Prepare()
{
    if (descriptor < 0)
        ThrowFileError(L"Cannot prepare", path, L" for writing", L"The file is already closed");
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        ThrowFileError(L"Cannot prepare", path, L" for writing", errno);
    const bool discarded = buffered > 0 || status.st_size > 0;
    buffered = 0;
    if (::ftruncate(descriptor, 0) != 0 || ::lseek(descriptor, 0, SEEK_SET) < 0)
        ThrowFileError(L"Cannot prepare", path, L" for writing", errno);
    damaged = false;
    return discarded;
}

void WriteableFile::Write(const void* data, unsigned long length)
{
    RequireWritable(L"Cannot write to");
    if (length == 0)
        return;
    const auto* bytes = static_cast<const char*>(data);
    if (length <= WriteBufferSize - buffered) {
        std::memcpy(buffer.get() + buffered, bytes, length);
        buffered += length;
        return;
    }
    Flush();
    if (length < WriteBufferSize) {
        std::memcpy(buffer.get(), bytes, length);
        buffered = length;
        return;
    }
    if (const int error = WriteAll(descriptor, bytes, length)) {
        damaged = true;
        ThrowFileError(L"Cannot write to", path, L"", error);
    }
}

void WriteableFile::Flush()
{
    if (buffered == 0)
        return;
    RequireWritable(L"Cannot write to");
    const int error = WriteAll(descriptor, buffer.get(), buffered);
    buffered = 0;
    if (error) {
        damaged = true;
        ThrowFileError(L"Cannot write to", path, L"", error);
    }
}

void WriteableFile::CommitAndClose()
{
    if (committed)
        return;
    if (damaged)
        ThrowFileError(L"Cannot save", path, L"", L"An earlier write failed");
    if (descriptor >= 0) {
        Flush();
        int result;
        do
            result = ::fsync(descriptor);
        while (result != 0 && errno == EINTR);
        if (result != 0)
            ThrowFileError(L"Cannot save", path, L"", errno);
        const int closing = descriptor;
        descriptor = -1;
        // After an interrupted close the descriptor is gone all the same, and
        // the bytes are already on the device.
        if (::close(closing) != 0 && errno != EINTR) {
            damaged = true;
            ThrowFileError(L"Cannot save", path, L"", errno);
        }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        ThrowFileError(L"Cannot save", path, L"", errno);
    committed = true;
    SyncFolder(FolderOf(target));
}

WriteableFile::WriteSmartLock::WriteSmartLock(WriteableFile& file) : file(file)
{
    if (file.descriptor < 0)
        ThrowFileError(L"Cannot lock", file.path, L" for writing", L"The file is already closed");
    if (LockRetrying(file.descriptor, LOCK_EX) != 0)
        ThrowFileError(L"Cannot lock", file.path, L" for writing", errno);
}

// Closing the file has already released the lock; the descriptor's number may
// even belong to another file by now, so it is left alone.
WriteableFile::WriteSmartLock::~WriteSmartLock()
{
    if (file.descriptor >= 0)
        ::flock(file.descriptor, LOCK_UN);
}

} // namespace QelFileSystem
