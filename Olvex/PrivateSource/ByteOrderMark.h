#pragma once

#include <cstddef>

namespace Olvex {

// A byte-order mark at the start of an input and the encoding it names.
struct ByteOrderMark {
    const char* encoding;
    std::size_t length;
};

// The most bytes FindByteOrderMark looks at: sources read this many (or all
// there is, when the input is shorter) before asking.
constexpr std::size_t sLongestByteOrderMark = 4;

// The mark that bytes begin with, or {nullptr, 0} when they begin with none.
// A shorter mark that is the start of a longer one only counts when the
// longer one does not match: FF FE 00 00 is UTF-32LE, not UTF-16LE and a NUL.
ByteOrderMark FindByteOrderMark(const void* bytes, std::size_t length);

} // namespace Olvex
