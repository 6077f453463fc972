#include "Olvex/PrivateSource/SingleByteDecoder.h"

#include "Olvex/PrivateSource/NeonBytes.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

namespace {

// The input is decoded a slice at a time into an area on the stack, which
// stays in the cache, and the text grows once per slice by what it gave.
constexpr std::size_t sSliceBytes = 4096;
// A character is copied as four bytes, one more than its longest UTF-8 form.
constexpr std::size_t sAreaBytes = sSliceBytes * 3 + 1;

// Decodes [p, end) through the table into out until an undefined byte;
// returns where it stopped.
inline const unsigned char* DecodeBytes(const SingleByteCharacter* characters, const unsigned char* p,
                                        const unsigned char* end, char*& out)
{
    for (; p < end; ++p) {
        const SingleByteCharacter& character = characters[*p];
        if (character.length == 0)
            break;
        std::memcpy(out, &character, sizeof character);
        out += character.length;
    }
    return p;
}

// Decodes one slice: ASCII is copied as it is, a block at a time, and the
// other bytes go through the table.
const unsigned char* DecodeSlice(const SingleByteCharacter* characters, const unsigned char* p,
                                 const unsigned char* end, char*& out)
{
#if defined(__SSE2__) || defined(OLVEX_NEON)
    // From the first byte beyond ASCII in a block, bytes go through the
    // table until two ASCII bytes come in a row. Text with a letter beyond
    // ASCII here and there is then back to whole blocks right after each,
    // while text in a script beyond ASCII stays in the table across the
    // single spaces and punctuation marks between its words (the pair is
    // tested without a branch that the end of each word would mispredict).
    while (end - p >= 16) {
# if defined(__SSE2__)
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
# else
        const uint8x16_t bytes = NeonBytes::Load(p);
        NeonBytes::Store(out, bytes);
        const std::uint64_t high = NeonBytes::Nibbles(vcltzq_s8(vreinterpretq_s8_u8(bytes)));
# endif
        if (high == 0) {
            p += 16;
            out += 16;
            continue;
        }
# if defined(__SSE2__)
        const auto ascii = static_cast<unsigned>(__builtin_ctz(high));
# else
        const unsigned ascii = NeonBytes::FirstByte(high);
# endif
        p += ascii;
        out += ascii;
        do {
            const SingleByteCharacter& character = characters[*p];
            if (character.length == 0)
                return p;
            std::memcpy(out, &character, sizeof character);
            out += character.length;
            ++p;
        } while (end - p >= 2 && ((p[0] | p[1]) & 0x80) != 0);
    }
#else
    // Eight bytes at a time, and the whole of a word with a byte beyond ASCII
    // through the table.
    const std::uint64_t highBits = 0x8080808080808080u;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & highBits) == 0) {
            std::memcpy(out, p, sizeof word);
            p += 8;
            out += 8;
            continue;
        }
        const unsigned char* blockEnd = p + 8;
        p = DecodeBytes(characters, p, blockEnd, out);
        if (p != blockEnd)
            return p;
    }
#endif
    return DecodeBytes(characters, p, end, out);
}

} // namespace

std::size_t DecodeSingleByte(const SingleByteEncoding& encoding, const char* data, std::size_t length,
                             std::string& text)
{
    char area[sAreaBytes];
    const auto* begin = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = begin + length;
    const unsigned char* p = begin;
    while (p < end) {
        const unsigned char* sliceEnd = static_cast<std::size_t>(end - p) > sSliceBytes ? p + sSliceBytes : end;
        char* out = area;
        const unsigned char* stop = DecodeSlice(encoding.characters, p, sliceEnd, out);
        text.append(area, static_cast<std::size_t>(out - area));
        p = stop;
        if (stop != sliceEnd)
            break;
    }
    return static_cast<std::size_t>(p - begin);
}

} // namespace Olvex
