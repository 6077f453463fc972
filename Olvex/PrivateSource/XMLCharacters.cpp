#include "Olvex/PrivateSource/XMLCharacters.h"

#include <iterator>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

namespace XMLCharacters {

namespace {

enum : unsigned char {
    NAME_START = 1,
    NAME = 2,
};

// The ASCII part of NameStartChar and NameChar.
constexpr struct AsciiNameTable {
    unsigned char classes[128];

    constexpr AsciiNameTable() : classes()
    {
        for (unsigned c = 'A'; c <= 'Z'; ++c)
            classes[c] = NAME_START | NAME;
        for (unsigned c = 'a'; c <= 'z'; ++c)
            classes[c] = NAME_START | NAME;
        for (unsigned char c : {':', '_'})
            classes[c] = NAME_START | NAME;
        for (unsigned c = '0'; c <= '9'; ++c)
            classes[c] = NAME;
        for (unsigned char c : {'-', '.'})
            classes[c] = NAME;
    }
} sAsciiNames;

struct Range {
    unsigned int first;
    unsigned int last;
};

// NameStartChar beyond ASCII.
constexpr Range sNameStartRanges[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},   {0x37F, 0x1FFF},  {0x200C, 0x200D},
    {0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};

bool InRanges(unsigned int codePoint, const Range* begin, const Range* end)
{
    for (; begin < end; ++begin)
        if (codePoint >= begin->first && codePoint <= begin->last)
            return true;
    return false;
}

} // namespace

bool IsNameStartChar(unsigned int codePoint)
{
    if (codePoint < 0x80)
        return (sAsciiNames.classes[codePoint] & NAME_START) != 0;
    return InRanges(codePoint, std::begin(sNameStartRanges), std::end(sNameStartRanges));
}

bool IsNameChar(unsigned int codePoint)
{
    if (codePoint < 0x80)
        return (sAsciiNames.classes[codePoint] & NAME) != 0;
    return IsNameStartChar(codePoint) || codePoint == 0xB7 || (codePoint >= 0x300 && codePoint <= 0x36F)
        || (codePoint >= 0x203F && codePoint <= 0x2040);
}

std::size_t DecodeUTF8(const char* p, const char* end, unsigned int& codePoint, bool& incomplete)
{
    incomplete = false;
    const auto lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Every byte so far has passed its checks, so a sequence cut short
        // here can still be completed.
        if (p + i == end) {
            incomplete = true;
            return 0;
        }
        const auto next = static_cast<unsigned char>(p[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
        // Overlong three- and four-byte forms, surrogates and values beyond
        // Unicode show in the second byte already (C0 and C1 leads, the
        // overlong two-byte forms, are refused above).
        if (i == 1) {
            if ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) || (lead == 0xF0 && next < 0x90)
                || (lead == 0xF4 && next > 0x8F))
                return 0;
        }
    }
    return length;
}

bool IsName(const char* name, std::size_t length)
{
    const char* end = name + length;
    bool first = true;
    for (const char* p = name; p < end; first = false) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            if (!(sAsciiNames.classes[byte] & (first ? NAME_START : NAME)))
                return false;
            ++p;
            continue;
        }
        unsigned int codePoint;
        bool incomplete;
        const std::size_t sequence = DecodeUTF8(p, end, codePoint, incomplete);
        if (sequence == 0 || !(first ? IsNameStartChar(codePoint) : IsNameChar(codePoint)))
            return false;
        p += sequence;
    }
    return !first;
}

TextCheck CheckText(const char* begin, const char* end)
{
    const char* p = begin;
    while (p < end) {
#if defined(__SSE2__)
        // Bytes from 0x20 to 0x7F need no further look; below 0x20 (as a
        // signed byte) are the controls and everything beyond ASCII.
        const __m128i space = _mm_set1_epi8(0x20);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int mask = _mm_movemask_epi8(_mm_cmplt_epi8(bytes, space));
            if (mask) {
                p += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
            p += 16;
        }
        if (p == end)
            break;
#endif
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x80) {
            ++p;
            continue;
        }
        if (byte < 0x20) {
            if (byte != 0x9 && byte != 0xA && byte != 0xD)
                return {p, NOT_A_CHAR};
            ++p;
            continue;
        }
        unsigned int codePoint;
        bool incomplete;
        const std::size_t length = DecodeUTF8(p, end, codePoint, incomplete);
        if (length == 0)
            return {p, incomplete ? INCOMPLETE_UTF8 : MALFORMED_UTF8};
        if (!IsChar(codePoint))
            return {p, NOT_A_CHAR};
        p += length;
    }
    return {end, NO_FAULT};
}

} // namespace XMLCharacters

} // namespace Olvex
