#pragma once

#include "Olvex/UTF8FileDestination.h"
#include "Qel/QelBase.h"
#include "Qel/QelFileSystem.h"
#include "Qel/QelSynch.h"

namespace Olvex {

// Writes UTF-8 text to a file. The bytes collect beside the target and
// replace it, whole, at Commit or else when the destination is released; until
// then, or for good after Discard, the target keeps its previous content.
class UTF8FileDestinationImpl : public virtual UTF8FileDestination,
                                public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    UTF8FileDestinationImpl(QelBase::StrongPtr<QelFileSystem::WriteableFile> opened, bool writeByteOrderMark);
    ~UTF8FileDestinationImpl() override;

    void OutputChunk(const char* data, unsigned long length) override;
    void Flush() override;
    void Commit() override;
    void Discard() override;

private:
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file;
    QelFileSystem::WriteableFile::WriteSmartLock writeLock;
    // Set by Commit, whatever its outcome, and by Discard: the file is closed
    // for good.
    bool finished;
    bool discarded;
};

} // namespace Olvex
