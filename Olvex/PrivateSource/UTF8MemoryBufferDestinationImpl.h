#pragma once

#include "Olvex/UTF8MemoryBufferDestination.h"
#include "Qel/QelBase.h"
#include "Qel/QelSynch.h"

namespace Olvex {

// Collects UTF-8 text in memory until the caller takes it.
class UTF8MemoryBufferDestinationImpl : public UTF8MemoryBufferDestination,
                                        public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    UTF8MemoryBufferDestinationImpl();
    ~UTF8MemoryBufferDestinationImpl() override;

    void OutputChunk(const char* data, unsigned long length) override;
    QelBase::ReturnString GetContents() override;

    // The text received so far, for the library's writers to append to in
    // place of whole chunks.
    QelBase::TextBuilder& GetText() { return contents; }

private:
    QelBase::TextBuilder contents;
};

} // namespace Olvex
