#pragma once

#include "Olvex/PrivateSource/SkippingSource.h"
#include "Olvex/Source.h"
#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"
#include "Qel/QelFileSystem.h"
#include "Qel/QelSynch.h"

namespace Olvex {

// Reads a document from a file, read-locked for the source's life. A leading
// byte-order mark names the encoding and is skipped; without one, the parser
// detects the encoding from the first bytes.
class FileSourceImpl : public virtual Source,
                       public SkippingSource,
                       public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit FileSourceImpl(QelBase::StrongPtr<QelFileSystem::ReadableFile> opened);
    ~FileSourceImpl() override;

    const char* GetEncoding() override;
    void ReadBytes(QelDataType::Binary& buffer) override;
    unsigned long GetSkippedLength() const override { return skippedLength; }

private:
    void DetectEncoding();

    QelBase::StrongPtr<QelFileSystem::ReadableFile> file;
    QelFileSystem::ReadableFile::ReadSmartLock readLock;
    const char* encoding;
    unsigned long skippedLength;
};

} // namespace Olvex
