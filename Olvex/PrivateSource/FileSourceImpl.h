#pragma once

#include "Olvex/Source.h"
#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"
#include "Qel/QelFileSystem.h"
#include "Qel/QelSynch.h"

#include <cstddef>

namespace Olvex {

// Reads a document from a file, read-locked for the source's life. A leading
// byte-order mark names the encoding and is skipped; without one, the parser
// detects the encoding from the first bytes.
class FileSourceImpl : public virtual Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit FileSourceImpl(const wchar_t* path);
    ~FileSourceImpl() override;

    const char* GetEncoding() override;
    void ReadBytes(QelDataType::Binary& buffer) override;

    // The bytes of the byte-order mark skipped at the start (0 without one).
    std::size_t GetSkippedLength() const { return skippedLength; }

private:
    void DetectEncoding();

    QelBase::StrongPtr<QelFileSystem::ReadableFile> file;
    QelFileSystem::ReadableFile::ReadSmartLock readLock;
    const char* encoding;
    std::size_t skippedLength;
};

} // namespace Olvex
