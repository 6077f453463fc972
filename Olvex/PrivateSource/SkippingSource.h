#pragma once

namespace Olvex {

class MemorySourceImpl;

// Implemented by the library's own sources that skip a byte-order mark, so
// that the reader can count the skipped bytes into the offsets it reports.
class SkippingSource {
public:
    virtual unsigned long GetSkippedLength() const = 0;
    // The source itself when its bytes lie in memory, to be read where they
    // lie; otherwise null.
    virtual MemorySourceImpl* GetMemorySource() { return nullptr; }

protected:
    ~SkippingSource() = default;
};

} // namespace Olvex
