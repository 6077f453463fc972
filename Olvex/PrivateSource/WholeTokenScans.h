#pragma once

// The scans that find a whole token's parts in bytes and decide nothing: a
// predefined entity or character reference lying whole in the buffer, with
// its replacement; a run of text with such references, copied and decoded; a
// short attribute's name and value found with one 16-byte load (SSE2, NEON,
// and no fast form elsewhere); a run that is all whitespace. Each reads only the bytes it is given and returns spans or
// lengths; the parser's whole-token fast paths call them and decide what the
// token is, what to deliver and what to hand over to the states. They are
// called per attribute and per reference, so they live here as inline
// functions: the code the parser's loops compile to stays what it was when
// they lay in the parser's own unit.

#include "Olvex/PrivateSource/DelimiterSet.h"
#include "Olvex/PrivateSource/NeonBytes.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PrivateSource/XMLCharacters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

namespace WholeTokenScans {

// The value of each byte as a hexadecimal digit; 16 for any other byte.
struct DigitValues {
    unsigned char value[256];
};

constexpr DigitValues MakeDigitValues()
{
    DigitValues table{};
    for (int c = 0; c < 256; ++c)
        table.value[c] = 16;
    for (int c = '0'; c <= '9'; ++c)
        table.value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        table.value[c] = static_cast<unsigned char>(c - 'a' + 10);
        table.value[c - 'a' + 'A'] = static_cast<unsigned char>(c - 'a' + 10);
    }
    return table;
}

constexpr DigitValues sDigitValues = MakeDigitValues();

// Out of line, in this header's unit: inlined into the loops that read text
// and tags at once, it would cost them registers that every tag pays for, for
// a reference that few have.
std::size_t WriteCodePoint(char* out, unsigned int codePoint);

// Writes what the reference at p (its "&") stands for at out, at most four
// bytes, moves out past them and returns the reference's length; returns 0
// for a reference that is not a predefined entity or a character reference
// of a character that XML allows, or whose digits are more than
// maximumTokenSize. That limit comes by reference, as the caller's member:
// read only where a character reference needs it, as it was before this scan
// had a unit of its own, and not loaded ahead into a register in the loops
// over tags and text.
[[gnu::always_inline]] inline std::size_t ReferenceAtOnce(const char* p, std::size_t available, char*& out,
                                                          const std::size_t& maximumTokenSize)
{
    if (available < 4)
        return 0;
    std::size_t length;
    char replacement;
    switch (p[1]) {
    case '#': {
        const bool hexadecimal = p[2] == 'x';
        const unsigned int base = hexadecimal ? 16 : 10;
        const std::size_t first = hexadecimal ? 3 : 2;
        // Eight digits at most, which cannot overflow; more go the long way.
        const std::size_t stop = std::min(available, first + 8);
        unsigned int codePoint = 0;
        std::size_t at = first;
        for (; at < stop; ++at) {
            const unsigned int digit = sDigitValues.value[static_cast<unsigned char>(p[at])];
            if (digit >= base)
                break;
            codePoint = codePoint * base + digit;
        }
        if (at == first || at == available || p[at] != ';' || at - first > maximumTokenSize
            || !XMLCharacters::IsChar(codePoint))
            return 0;
        out += WriteCodePoint(out, codePoint);
        return at + 1;
    }
    case 'l':
    case 'g':
        if (p[2] != 't' || p[3] != ';')
            return 0;
        replacement = p[1] == 'l' ? '<' : '>';
        length = 4;
        break;
    case 'a':
        if (available >= 5 && std::memcmp(p + 2, "mp;", 3) == 0) {
            replacement = '&';
            length = 5;
        } else if (available >= 6 && std::memcmp(p + 2, "pos;", 4) == 0) {
            replacement = '\'';
            length = 6;
        } else {
            return 0;
        }
        break;
    case 'q':
        if (available < 6 || std::memcmp(p + 2, "uot;", 4) != 0)
            return 0;
        replacement = '"';
        length = 6;
        break;
    default: return 0;
    }
    *out++ = replacement;
    return length;
}

// The usual short attribute, name="value" or name='value' after one space or
// none, whose name ends in "=" and whose value's first quote, "&" or "<" lie
// within the 16 bytes at p, is found with one load: where its name starts and
// ends, where the value starts and where that stop lies. False for anything
// else (other whitespace, the end of the tag, whitespace or a control
// character in the name or around "=", a longer attribute), which is read
// byte by byte.
struct ShortAttribute {
    std::size_t nameStart;
    std::size_t nameLength;
    std::size_t valueStart;
    std::size_t valueStop;
    char quote;
};

#if defined(__SSE2__)
using Block = __m128i;

inline Block LoadBlock(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i is set when byte i of chunk is one of the three.
inline unsigned BytesAmong(Block chunk, char first, char second, char third)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(chunk, _mm_set1_epi8(first)),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(second)), _mm_cmpeq_epi8(chunk, _mm_set1_epi8(third))))));
}

// Bit i is set when byte i of chunk is "=", and when it is at most a space.
inline unsigned EqualSigns(Block chunk)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('='))));
}
inline unsigned SpacesAndBelow(Block chunk)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(' ')), chunk)));
}
#elif defined(OLVEX_NEON)
using Block = uint8x16_t;

inline Block LoadBlock(const char* p) { return NeonBytes::Load(p); }

inline unsigned BytesAmong(Block chunk, char first, char second, char third)
{
    return NeonBytes::Bits(vorrq_u8(NeonBytes::Equal(chunk, first),
                                    vorrq_u8(NeonBytes::Equal(chunk, second), NeonBytes::Equal(chunk, third))));
}

inline unsigned EqualSigns(Block chunk) { return NeonBytes::Bits(NeonBytes::Equal(chunk, '=')); }
inline unsigned SpacesAndBelow(Block chunk) { return NeonBytes::Bits(vcleq_u8(chunk, vdupq_n_u8(' '))); }
#endif

#if defined(__SSE2__) || defined(OLVEX_NEON)
// The value of a short attribute whose name ends at nameEnd, just before its
// "=": its quote, and where the 16 bytes show its end or a reference.
[[gnu::always_inline]] inline bool FinishShortAttribute(const char* p, Block chunk, unsigned nameStart,
                                                        unsigned nameEnd, ShortAttribute& found)
{
    const char quote = p[nameEnd + 1];
    if (quote != '"' && quote != '\'')
        return false;
    const unsigned valueStart = nameEnd + 2;
    const unsigned stops = BytesAmong(chunk, quote, '&', '<');
    found.nameStart = nameStart;
    found.nameLength = nameEnd - nameStart;
    found.valueStart = valueStart;
    found.valueStop = static_cast<unsigned>(__builtin_ctz(((stops >> valueStart) << valueStart) | 0x10000u));
    found.quote = quote;
    return true;
}

inline bool FindShortAttribute(const char* p, ShortAttribute& found)
{
    const Block chunk = LoadBlock(p);
    const unsigned equals = EqualSigns(chunk);
    // Bytes up to the space: whitespace ends a name, and any of them fails
    // the test for "=" after it.
    const unsigned spaces = SpacesAndBelow(chunk);
    const unsigned nameStart = p[0] == ' ';
    if (((spaces >> nameStart) & 1) || p[nameStart] == '>' || p[nameStart] == '/')
        return false;
    const auto nameEnd = static_cast<unsigned>(__builtin_ctz(((equals | spaces) >> nameStart << nameStart) | 0x10000u));
    // The quote must be among the 16 bytes too.
    if (nameEnd > 14 || !((equals >> nameEnd) & 1))
        return false;
    return FinishShortAttribute(p, chunk, nameStart, nameEnd, found);
}

// As FindShortAttribute, for a name that must be one of ASCII: it ends at the
// first byte that no ASCII name holds, which must be the "=".
inline bool FindStrictShortAttribute(const char* p, ShortAttribute& found)
{
    const unsigned nameStart = p[0] == ' ';
    if (!(XMLCharacters::sAsciiNames.classes[static_cast<unsigned char>(p[nameStart])] & XMLCharacters::NAME_START))
        return false;
    const Block chunk = LoadBlock(p);
    const unsigned others = ~XMLCharacters::AsciiNameCharacters(chunk) & 0xFFFFu;
    const auto nameEnd = static_cast<unsigned>(__builtin_ctz((others >> nameStart << nameStart) | 0x10000u));
    if (nameEnd > 14 || p[nameEnd] != '=')
        return false;
    return FinishShortAttribute(p, chunk, nameStart, nameEnd, found);
}
#else
// Without a 16-byte load, every attribute is read byte by byte.
inline bool FindShortAttribute(const char*, ShortAttribute&) { return false; }
inline bool FindStrictShortAttribute(const char*, ShortAttribute&) { return false; }
#endif

// Copies the text at p to out, decoding on the way the references that
// ReferenceAtOnce knows, up to the first byte it does not take: a "<", a
// reference of another kind, the end and, with stopAtBrackets, a "]" (the
// delimiters are those bytes' set). Returns where it stopped, with out past
// the text written. Once out passes areaEnd, what lies from area to out is
// appended to overflow and out starts again at area; areaEnd must leave 16
// bytes, a reference's and a terminator's room before the area's end.
[[gnu::always_inline]] inline const char* CopyTextWithReferences(const char* p, const char* const end, char*& out,
                                                                 char* const area, const char* const areaEnd,
                                                                 std::string& overflow, const DelimiterSet& delimiters,
                                                                 const bool stopAtBrackets,
                                                                 const std::size_t& maximumTokenSize)
{
    for (;;) {
        if (out > areaEnd) {
            overflow.append(area, static_cast<std::size_t>(out - area));
            out = area;
        }
        // Copied 16 bytes at a time as they are scanned; the copy beyond a
        // delimiter is overwritten.
#if defined(__SSE2__)
        if (end - p >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
            __m128i hits
                = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('<')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('&')));
            if (stopAtBrackets)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(']')));
            const int mask = _mm_movemask_epi8(hits);
            if (!mask) {
                p += 16;
                out += 16;
                continue;
            }
            const auto run = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask)));
            p += run;
            out += run;
        } else
#elif defined(OLVEX_NEON)
        if (end - p >= 16) {
            const uint8x16_t chunk = NeonBytes::Load(p);
            NeonBytes::Store(out, chunk);
            uint8x16_t hits = vorrq_u8(NeonBytes::Equal(chunk, '<'), NeonBytes::Equal(chunk, '&'));
            if (stopAtBrackets)
                hits = vorrq_u8(hits, NeonBytes::Equal(chunk, ']'));
            const std::uint64_t nibbles = NeonBytes::Nibbles(hits);
            if (!nibbles) {
                p += 16;
                out += 16;
                continue;
            }
            const unsigned run = NeonBytes::FirstByte(nibbles);
            p += run;
            out += run;
        } else
#endif
        {
            const char* const next = delimiters.Find(p, std::min(end, p + 16));
            std::memcpy(out, p, static_cast<std::size_t>(next - p));
            out += next - p;
            p = next;
            if (p != end && !delimiters.Contains(*p))
                continue;
        }
        if (p == end || *p != '&')
            break;
        const std::size_t length = ReferenceAtOnce(p, static_cast<std::size_t>(end - p), out, maximumTokenSize);
        if (!length)
            break;
        p += length;
    }
    return p;
}

// Whether text is only the whitespace that ignorable runs are made of.
inline bool IsAllWhitespace(const char* text, std::size_t length)
{
    for (const char* end = text + length; text < end; ++text)
        if (!XMLBuffer::IsWhitespace(*text))
            return false;
    return true;
}

} // namespace WholeTokenScans

} // namespace Olvex
