#include "Olvex/PrivateSource/FileSourceImpl.h"

#include "Olvex/Encodings.h"

#include <cstring>

namespace Olvex {

QelBase::ReturnPtrI<Source> CreateFileSource(const wchar_t* path)
{
    return QelBase::ReturnPtrI<Source>(new FileSourceImpl(path));
}

FileSourceImpl::FileSourceImpl(const wchar_t* path)
    : file(QelFileSystem::OpenReadableFile(path)), readLock(*file), skippedLength(0), encoding(DetectEncoding())
{
}

// The lock goes before the file it locks: members die in reverse order.
FileSourceImpl::~FileSourceImpl() = default;

const char* FileSourceImpl::GetEncoding() { return encoding; }

void FileSourceImpl::ReadBytes(QelDataType::Binary& buffer) { file->Read(buffer, false); }

const char* FileSourceImpl::DetectEncoding()
{
    static const unsigned char BOM_UTF8[] = {0xEF, 0xBB, 0xBF};
    static const unsigned char BOM_UTF32BE[] = {0x00, 0x00, 0xFE, 0xFF};
    static const unsigned char BOM_UTF32LE[] = {0xFF, 0xFE, 0x00, 0x00};
    static const unsigned char BOM_UTF16BE[] = {0xFE, 0xFF};
    static const unsigned char BOM_UTF16LE[] = {0xFF, 0xFE};
    // Order matters: FF FE 00 00 is UTF-32LE, not UTF-16LE followed by a NUL.
    const EncodingInfo marks[] = {
        {BOM_UTF8, sizeof BOM_UTF8, ENCODING_UTF8},          {BOM_UTF32BE, sizeof BOM_UTF32BE, ENCODING_UTF32BE},
        {BOM_UTF32LE, sizeof BOM_UTF32LE, ENCODING_UTF32LE}, {BOM_UTF16BE, sizeof BOM_UTF16BE, ENCODING_UTF16BE},
        {BOM_UTF16LE, sizeof BOM_UTF16LE, ENCODING_UTF16LE},
    };
    const QelBase::StrongPtr<QelDataType::Binary> probe(QelDataType::CreateBinary(sizeof BOM_UTF32BE, nullptr));
    file->Read(*probe, false);
    for (const EncodingInfo& mark : marks) {
        if (probe->GetSize() >= mark.bomLength && std::memcmp(probe->GetData(), mark.bom, mark.bomLength) == 0) {
            file->SetPosition(mark.bomLength);
            skippedLength = mark.bomLength;
            return mark.encoding;
        }
    }
    file->SetPosition(0);
    return nullptr;
}

} // namespace Olvex
