#pragma once

#include "Olvex/PrivateSource/NeonBytes.h"

#include <cstddef>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

// A set of delimiter characters, all below 256, prepared once: a 256-entry
// table for the last few bytes and each byte repeated for the 16-byte SSE2
// scan (NEON repeats it from At).
class DelimiterSet {
public:
    static constexpr std::size_t MaximumSize = 8;

    // Whether a token that ends at one of the set is gathered by the buffer
    // straight from the chunks that follow (see XMLBuffer::ContinueRun).
    enum Gathering { GATHERED_IN_TEXT, GATHERED_OVER_CHUNKS };

    constexpr DelimiterSet(const char* delimiters, Gathering gathering = GATHERED_IN_TEXT)
        : member(), needles(), count(0), overChunks(gathering == GATHERED_OVER_CHUNKS)
    {
        for (; delimiters[count] && count < MaximumSize; ++count) {
            for (char& byte : needles[count])
                byte = delimiters[count];
            member[static_cast<unsigned char>(delimiters[count])] = true;
        }
    }

    std::size_t Size() const { return count; }
    bool GatheredOverChunks() const { return overChunks; }
    char At(std::size_t i) const { return needles[i][0]; }

    bool Contains(char byte) const { return member[static_cast<unsigned char>(byte)]; }
    bool Contains(wchar_t character) const
    {
        const auto value = static_cast<unsigned long>(character);
        return value < 256 && member[value];
    }

    // First wide character of [begin, end) that belongs to the set, or end.
    const wchar_t* Find(const wchar_t* begin, const wchar_t* end) const
    {
        for (; begin < end; ++begin)
            if (Contains(*begin))
                return begin;
        return end;
    }

    // First byte of [begin, end) that belongs to the set, or end. Inlined
    // at every scan, whose set is then constant, however large the parser's
    // unit grows.
    [[gnu::always_inline]] const char* Find(const char* begin, const char* end) const
    {
        const char* p = begin;
#if defined(__SSE2__)
        // Wherever 16 bytes are there, they are looked at together, which
        // also finds the end of a short token without a branch per byte; the
        // table takes the last few bytes of the text.
        if (count > 0) {
            for (; end - p >= 16; p += 16) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hits = _mm_cmpeq_epi8(chunk, Needle(0));
                for (std::size_t i = 1; i < count; ++i)
                    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, Needle(i)));
                if (const int mask = _mm_movemask_epi8(hits))
                    return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        }
#elif defined(OLVEX_NEON)
        if (count > 0) {
            for (; end - p >= 16; p += 16) {
                const uint8x16_t chunk = NeonBytes::Load(p);
                uint8x16_t hits = NeonBytes::Equal(chunk, At(0));
                for (std::size_t i = 1; i < count; ++i)
                    hits = vorrq_u8(hits, NeonBytes::Equal(chunk, At(i)));
                if (const std::uint64_t nibbles = NeonBytes::Nibbles(hits))
                    return p + NeonBytes::FirstByte(nibbles);
            }
        }
#endif
        for (; p < end; ++p)
            if (Contains(*p))
                return p;
        return end;
    }

private:
#if defined(__SSE2__)
    __m128i Needle(std::size_t i) const { return _mm_load_si128(reinterpret_cast<const __m128i*>(needles[i])); }
#endif

    bool member[256];
    // Each delimiter sixteen times over, ready for the SSE2 comparison.
    alignas(16) char needles[MaximumSize][16];
    std::size_t count;
    bool overChunks;
};

} // namespace Olvex
