#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Olvex {

// Turns UTF-16 and UTF-32 input into the parser's UTF-8, sixteen or more
// units at a time where the processor allows (AVX2 chosen at run time, SSE2,
// NEON) and one at a time for what the vector forms leave. The input is
// decoded a slice at a time into an area of its own, which stays in the
// cache, and the text grows by what each slice gave.
//
// UTF-16: a surrogate pair becomes one four-byte sequence; an unpaired
// surrogate keeps its three-byte form, for the text check to refuse where it
// must. UTF-32: every value up to U+10FFFF is written as it is (a surrogate
// value keeps the three-byte form), and a larger value stops decoding and is
// kept as refused, for the caller to raise once the text before it is read.
class WideDecoder {
public:
    enum Form { UTF16LE, UTF16BE, UTF32LE, UTF32BE };

    // Appends the UTF-8 of the whole units at the front of [data, data +
    // length) to text and returns how many bytes they took. What is left (a
    // cut unit, a high surrogate that is the last unit, a refused value and
    // all after it) must come again, in front of the next chunk's bytes.
    std::size_t Decode(Form form, const char* data, std::size_t length, std::string& text);

    // A UTF-32 value beyond Unicode that stopped decoding, or 0.
    unsigned int RefusedCodePoint() const { return refusedCodePoint; }
    std::size_t HeldBytes() const { return area.capacity(); }

private:
    template <std::size_t unitSize, class DecodeUnits>
    std::size_t Transcode(const char* data, std::size_t length, std::string& text, DecodeUnits decodeUnits);
    template <bool bigEndian> std::size_t DecodeUTF16(const char* data, std::size_t length, std::string& text);
    template <bool bigEndian> std::size_t DecodeUTF32(const char* data, std::size_t length, std::string& text);

    std::vector<char> area;
    unsigned int refusedCodePoint = 0;
};

} // namespace Olvex
