/*
 * Opens a file as a Source, read-locked for the object's life. The constructor probes the first
 * bytes for a byte-order mark and sets the file position just past it. GetEncoding and
 * GetSkippedLength report what the probe found, and ReadBytes reads on from that position.
 */
#include "Olvex/PrivateSource/FileSourceImpl.h"

#include "Olvex/PrivateSource/ByteOrderMark.h"

#include <utility>

namespace Olvex {

QelBase::ReturnPtrI<Source> CreateFileSource(const wchar_t* path)
{
    return QelBase::ReturnPtrI<Source>(new FileSourceImpl(QelFileSystem::OpenReadableFile(path)));
}

QelBase::ReturnPtrI<Source> CreateFileSource(const char* path)
{
    return QelBase::ReturnPtrI<Source>(new FileSourceImpl(QelFileSystem::OpenReadableFile(path)));
}

FileSourceImpl::FileSourceImpl(QelBase::StrongPtr<QelFileSystem::ReadableFile> opened)
    : file(std::move(opened)), readLock(*file), encoding(nullptr), skippedLength(0)
{
    DetectEncoding();
}

// The lock goes before the file it locks: members die in reverse order.
FileSourceImpl::~FileSourceImpl() = default;

const char* FileSourceImpl::GetEncoding() { return encoding; }

void FileSourceImpl::ReadBytes(QelDataType::Binary& buffer) { file->Read(buffer, false); }

void FileSourceImpl::DetectEncoding()
{
    const QelBase::StrongPtr<QelDataType::Binary> probe(QelDataType::CreateBinary(sLongestByteOrderMark, nullptr));
    // The probe reads at most the longest mark's length, fewer from a shorter file.
    file->Read(*probe, false);
    const ByteOrderMark mark = FindByteOrderMark(probe->GetData(), probe->GetSize());
    // Probed bytes that are not part of the mark are read again by ReadBytes.
    file->SetPosition(mark.length);
    encoding = mark.encoding;
    skippedLength = mark.length;
}

} // namespace Olvex
