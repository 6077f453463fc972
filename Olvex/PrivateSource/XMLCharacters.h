#pragma once

#include "Olvex/PrivateSource/NeonBytes.h"

#include <cstddef>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

// The character classes of XML 1.0 (Fifth Edition) that well-formedness
// rests on, for code points and for UTF-8 text.
namespace XMLCharacters {

// Char: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
inline bool IsChar(unsigned int codePoint)
{
    if (codePoint < 0x20)
        return codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD;
    return codePoint <= 0xD7FF || (codePoint >= 0xE000 && codePoint <= 0xFFFD)
        || (codePoint >= 0x10000 && codePoint <= 0x10FFFF);
}

enum : unsigned char {
    NAME_START = 1,
    NAME = 2,
};

// The ASCII part of NameStartChar and NameChar, by byte; bytes beyond ASCII
// belong to neither.
constexpr struct AsciiNameTable {
    unsigned char classes[256];

    constexpr AsciiNameTable() : classes()
    {
        for (unsigned c = 'A'; c <= 'Z'; ++c)
            classes[c] = NAME_START | NAME;
        for (unsigned c = 'a'; c <= 'z'; ++c)
            classes[c] = NAME_START | NAME;
        classes[static_cast<unsigned char>(':')] = NAME_START | NAME;
        classes[static_cast<unsigned char>('_')] = NAME_START | NAME;
        for (unsigned c = '0'; c <= '9'; ++c)
            classes[c] = NAME;
        classes[static_cast<unsigned char>('-')] = NAME;
        classes[static_cast<unsigned char>('.')] = NAME;
    }
} sAsciiNames;

#if defined(__SSE2__)
// Bit i is set when byte i of bytes is an ASCII NameChar: a letter, a digit,
// ":", "_", "-" or ".". Each range is one signed comparison after a shift
// that puts its first byte at -128.
inline unsigned AsciiNameCharacters(__m128i bytes)
{
    const auto inRange = [](__m128i values, char first, char count) {
        return _mm_cmplt_epi8(_mm_add_epi8(values, _mm_set1_epi8(static_cast<char>(0x80 - first))),
                              _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    const __m128i letters = inRange(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digitsAndColon = inRange(bytes, '0', 11);
    const __m128i hyphenAndPeriod = inRange(bytes, '-', 2);
    const __m128i underscore = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(letters, digitsAndColon), _mm_or_si128(hyphenAndPeriod, underscore))));
}
#elif defined(OLVEX_NEON)
// The same for NEON, whose unsigned comparisons take each range as it is.
inline unsigned AsciiNameCharacters(uint8x16_t bytes)
{
    const auto inRange = [](uint8x16_t values, char first, unsigned char count) {
        return vcltq_u8(vsubq_u8(values, vdupq_n_u8(static_cast<unsigned char>(first))), vdupq_n_u8(count));
    };
    const uint8x16_t letters = inRange(vorrq_u8(bytes, vdupq_n_u8(0x20)), 'a', 26);
    const uint8x16_t digitsAndColon = inRange(bytes, '0', 11);
    const uint8x16_t hyphenAndPeriod = inRange(bytes, '-', 2);
    const uint8x16_t underscore = NeonBytes::Equal(bytes, '_');
    return NeonBytes::Bits(vorrq_u8(vorrq_u8(letters, digitsAndColon), vorrq_u8(hyphenAndPeriod, underscore)));
}
#endif

// The end of the ASCII name that starts at p: the first byte before end that
// is not an ASCII NameChar, or p itself when p starts no name.
inline const char* SkipAsciiName(const char* p, const char* end)
{
    if (p == end || !(sAsciiNames.classes[static_cast<unsigned char>(*p)] & NAME_START))
        return p;
    for (++p; p < end && (sAsciiNames.classes[static_cast<unsigned char>(*p)] & NAME); ++p) {
    }
    return p;
}

bool IsNameStartChar(unsigned int codePoint);
bool IsNameChar(unsigned int codePoint);
// PubidChar: the characters of a public identifier.
bool IsPublicIdentifierChar(unsigned int codePoint);

// Reads one well-formed UTF-8 sequence (shortest form, no surrogates, at
// most U+10FFFF) at p, before end. Returns its length, or 0 when the bytes
// there are not one; incomplete is then set when they are only cut short by
// end and could still be completed.
std::size_t DecodeUTF8(const char* p, const char* end, unsigned int& codePoint, bool& incomplete);

// Whether [name, name + length) is well-formed UTF-8 that matches Name:
// NameStartChar NameChar*.
bool IsName(const char* name, std::size_t length);

enum TextFault {
    NO_FAULT,
    MALFORMED_UTF8,
    NOT_A_CHAR,
    // The text ends inside a sequence that more bytes could complete.
    INCOMPLETE_UTF8,
};

struct TextCheck {
    // Where the fault starts, or the end of the text.
    const char* stop;
    TextFault fault;
};

// Finds the first place in UTF-8 text that is malformed or holds a code
// point that is not a Char. Runs of ASCII go sixteen bytes at a time.
TextCheck CheckText(const char* begin, const char* end);

} // namespace XMLCharacters

} // namespace Olvex
