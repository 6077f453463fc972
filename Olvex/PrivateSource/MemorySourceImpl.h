#pragma once

#include "Olvex/Source.h"
#include "Qel/QelDataType.h"
#include "Qel/QelSynch.h"

#include <cstddef>

namespace Olvex {

// Reads bytes that the caller owns and keeps alive, copying them into each
// buffer as it is asked for them. A leading byte-order mark names the
// encoding and is skipped, as for files.
class MemorySourceImpl : public virtual Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    MemorySourceImpl(const void* bytes, unsigned long length);

    const char* GetEncoding() override;
    void ReadBytes(QelDataType::Binary& buffer) override;

    // The bytes of the byte-order mark skipped at the start (0 without one).
    std::size_t GetSkippedLength() const { return skippedLength; }

private:
    const unsigned char* next;
    unsigned long left;
    const char* encoding;
    std::size_t skippedLength;
};

} // namespace Olvex
