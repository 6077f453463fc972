#pragma once

namespace Olvex {

// Implemented by the library's own sources that skip a byte-order mark, so
// that the reader can count the skipped bytes into the offsets it reports.
class SkippingSource {
public:
    virtual unsigned long GetSkippedLength() const = 0;

protected:
    ~SkippingSource() = default;
};

} // namespace Olvex
