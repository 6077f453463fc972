#pragma once

#include "Olvex/PrivateSource/ByteOrderMark.h"
#include "Olvex/PrivateSource/SkippingSource.h"
#include "Olvex/Source.h"
#include "Qel/QelDataType.h"
#include "Qel/QelSynch.h"

#include <cstddef>

namespace Olvex {

// Streams from a descriptor that the caller opened and closes: a pipe, a
// socket or a file, read from where it stands. A leading byte-order mark names
// the encoding and is skipped, as for files. The bytes read to look for the
// mark are kept and delivered first, since a pipe cannot be rewound.
class DescriptorSourceImpl : public virtual Source,
                             public SkippingSource,
                             public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit DescriptorSourceImpl(int descriptor);

    const char* GetEncoding() override;
    void ReadBytes(QelDataType::Binary& buffer) override;
    unsigned long GetSkippedLength() const override { return skippedLength; }

private:
    std::size_t Read(void* into, std::size_t capacity);

    int descriptor;
    unsigned char sniffed[sLongestByteOrderMark];
    std::size_t sniffedStart;
    std::size_t sniffedEnd;
    bool ended;
    const char* encoding;
    unsigned long skippedLength;
};

} // namespace Olvex
