#pragma once

#include <cstddef>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

// A set of delimiter characters, all below 256, prepared once: a 256-entry
// table for short scans and the bytes themselves for the 16-byte SSE2 scan of
// long runs of UTF-8.
class DelimiterSet {
public:
    static constexpr std::size_t MaximumSize = 8;

    constexpr DelimiterSet(const char* delimiters) : member(), bytes(), count(0)
    {
        for (; delimiters[count] && count < MaximumSize; ++count) {
            bytes[count] = delimiters[count];
            member[static_cast<unsigned char>(delimiters[count])] = true;
        }
    }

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

    // First byte of [begin, end) that belongs to the set, or end.
    const char* Find(const char* begin, const char* end) const
    {
        const char* p = begin;
#if defined(__SSE2__)
        // Short tokens (names) usually end within the first few bytes, so the
        // table is tried first; long runs (text, values) go 16 bytes at a time.
        for (const char* stop = end - p > 8 ? p + 8 : end; p < stop; ++p)
            if (Contains(*p))
                return p;
        if (count > 0) {
            __m128i needles[MaximumSize];
            for (std::size_t i = 0; i < count; ++i)
                needles[i] = _mm_set1_epi8(bytes[i]);
            for (; end - p >= 16; p += 16) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                __m128i hits = _mm_cmpeq_epi8(chunk, needles[0]);
                for (std::size_t i = 1; i < count; ++i)
                    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, needles[i]));
                if (const int mask = _mm_movemask_epi8(hits))
                    return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
        }
#endif
        for (; p < end; ++p)
            if (Contains(*p))
                return p;
        return end;
    }

private:
    bool member[256];
    char bytes[MaximumSize];
    std::size_t count;
};

} // namespace Olvex
