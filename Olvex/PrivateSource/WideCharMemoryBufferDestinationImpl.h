#pragma once

#include "Olvex/WideCharMemoryBufferDestination.h"
#include "Qel/QelBase.h"
#include "Qel/QelSynch.h"

namespace Olvex {

// Collects wide text in memory until the caller takes it.
class WideCharMemoryBufferDestinationImpl : public WideCharMemoryBufferDestination,
                                            public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    WideCharMemoryBufferDestinationImpl();
    ~WideCharMemoryBufferDestinationImpl() override;

    void OutputChunk(const wchar_t* data, unsigned long length) override;
    unsigned long GetBufferSize() const override;
    QelBase::ReturnWString GetContents() override;

    // The text received so far, for the library's writers to append to in
    // place of whole chunks.
    QelBase::WideTextBuilder& GetText() { return contents; }

private:
    QelBase::WideTextBuilder contents;
};

} // namespace Olvex
