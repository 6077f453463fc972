#pragma once

#include "Olvex/PrivateSource/SkippingSource.h"
#include "Olvex/Source.h"
#include "Qel/QelDataType.h"
#include "Qel/QelSynch.h"

#include <cstddef>

namespace Olvex {

// Reads bytes that the caller owns and keeps alive, copying them into each
// buffer as it is asked for them, or handing them out where they lie to the
// reader, which knows this source. A leading byte-order mark names the
// encoding and is skipped, as for files.
class MemorySourceImpl : public virtual Source,
                         public SkippingSource,
                         public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    MemorySourceImpl(const void* bytes, unsigned long length);

    const char* GetEncoding() override;
    void ReadBytes(QelDataType::Binary& buffer) override;
    // What ReadBytes would copy into a buffer of capacity bytes, where it
    // lies: count bytes at the result, which stays valid while the caller's
    // bytes do (count 0 at the end).
    const void* ReadInPlace(unsigned long capacity, unsigned long& count);
    unsigned long GetSkippedLength() const override { return skippedLength; }
    MemorySourceImpl* GetMemorySource() override { return this; }

private:
    const unsigned char* next;
    unsigned long left;
    const char* encoding;
    unsigned long skippedLength;
};

} // namespace Olvex
