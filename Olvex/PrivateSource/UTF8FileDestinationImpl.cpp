#include "Olvex/PrivateSource/UTF8FileDestinationImpl.h"

#include "Olvex/Exception.h"

#include <string>
#include <utility>

namespace Olvex {

// If anything after opening fails, the members are destroyed without a
// commit, so the half-made file is removed and the target stays as it was.
UTF8FileDestinationImpl::UTF8FileDestinationImpl(QelBase::StrongPtr<QelFileSystem::WriteableFile> opened,
                                                 bool writeByteOrderMark)
    : file(std::move(opened)), writeLock(*file),
      finished(false), discarded(false)
{
    file->Prepare();
    if (writeByteOrderMark) {
        const QelBase::ReturnString mark = QelBase::WideCharToUTF8(QelBase::UNICODE_BYTE_ORDER_MARK, false);
        const std::string bytes(mark.Get());
        OutputChunk(bytes.data(), bytes.size());
    }
}

// A destructor has no way to report a failed commit, and letting the
// exception out would end the process. What is lost is only the news: a
// failed commit leaves the target with its previous content, never with a
// part of the new one. Callers who must know call Flush before releasing,
// which reports the write errors that are by far the likeliest cause, or
// Commit, which reports everything.
UTF8FileDestinationImpl::~UTF8FileDestinationImpl()
{
    if (finished)
        return;
    try {
        file->CommitAndClose();
    } catch (...) {
    }
}

void UTF8FileDestinationImpl::OutputChunk(const char* data, unsigned long length)
{
    if (discarded)
        throw QelBase::ExceptionImpl<Olvex::Exception>(
            L"Olvex::UTF8FileDestinationImpl::OutputChunk(): Destination is discarded.");
    if (finished)
        throw QelBase::ExceptionImpl<Olvex::Exception>(
            L"Olvex::UTF8FileDestinationImpl::OutputChunk(): Destination is already committed.");
    file->Write(data, length);
}

void UTF8FileDestinationImpl::Flush() { file->Flush(); }

// A failed commit leaves the temporary file to the file's own release, which
// removes it; the target keeps its old content either way.
void UTF8FileDestinationImpl::Commit()
{
    if (discarded)
        throw QelBase::ExceptionImpl<Olvex::Exception>(
            L"Olvex::UTF8FileDestinationImpl::Commit(): Destination is discarded.");
    finished = true;
    file->CommitAndClose();
}

// The file's own release removes the temporary file, as it was opened to.
void UTF8FileDestinationImpl::Discard()
{
    finished = true;
    discarded = true;
}

QelBase::ReturnPtrI<UTF8FileDestination> CreateUTF8FileDestination(const wchar_t* path, bool writeByteOrderMark)
{
    return QelBase::ReturnPtrI<UTF8FileDestination>(new UTF8FileDestinationImpl(
        QelFileSystem::OpenWriteableFile(path, QelFileSystem::REMOVE_TEMPORARY_FILE), writeByteOrderMark));
}

QelBase::ReturnPtrI<UTF8FileDestination> CreateUTF8FileDestination(const char* path, bool writeByteOrderMark)
{
    return QelBase::ReturnPtrI<UTF8FileDestination>(new UTF8FileDestinationImpl(
        QelFileSystem::OpenWriteableFile(path, QelFileSystem::REMOVE_TEMPORARY_FILE), writeByteOrderMark));
}

} // namespace Olvex
