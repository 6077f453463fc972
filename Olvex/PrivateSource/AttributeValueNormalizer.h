#pragma once

#include "Olvex/PrivateSource/NeonBytes.h"

#include <cstddef>
#include <string>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

// Attribute values as XML 1.0 reports them (section 3.3.3). Literal TAB, LF,
// CR and CR LF become one space each, while the characters of character
// references stay; a value whose declared type is not CDATA then loses its
// leading and trailing spaces and keeps one of each run.
//
// The parser hands over only the literal parts of a value (and an entity's
// replacement text, whose white space counts as literal), so the character
// references between them are never touched.
namespace AttributeValueNormalizer {

// Whether data may hold white space that ReplaceWhitespace changes: true for any byte below 0x20, so
// that a value read in place is checked sixteen bytes at a time. Bytes up to
// readableEnd, at least data + length, may be read. Inlined by force in the
// parser's reading of a whole tag, which every tag of a normalized document
// passes: whether the compiler would inline it depends on the size of the
// rest of the parser's unit.
[[gnu::always_inline]] inline bool MayHoldWhitespace(const char* data, std::size_t length, const char* readableEnd)
{
#if defined(__SSE2__)
    const __m128i highestControl = _mm_set1_epi8(0x1F);
    while (readableEnd - data >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        const auto controls
            = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes)));
        if (length <= 16)
            return (controls & ((1u << length) - 1)) != 0;
        if (controls)
            return true;
        data += 16;
        length -= 16;
    }
#elif defined(OLVEX_NEON)
    while (readableEnd - data >= 16) {
        const unsigned controls = NeonBytes::Bits(vcltq_u8(NeonBytes::Load(data), vdupq_n_u8(0x20)));
        if (length <= 16)
            return (controls & ((1u << length) - 1)) != 0;
        if (controls)
            return true;
        data += 16;
        length -= 16;
    }
#else
    (void)readableEnd;
#endif
    for (const char* end = data + length; data < end; ++data)
        if (static_cast<unsigned char>(*data) < 0x20)
            return true;
    return false;
}

// Writes data with its white space replaced at out, which may be data
// itself, and returns the length written, never more than length. A CR LF
// of the document is one line end; in an entity's text, where character
// references may have put them, each is a space of its own (pairs false).
std::size_t ReplaceWhitespace(const char* data, std::size_t length, char* out, bool pairs = true);

// ReplaceWhitespace on text[from, end) in place.
void ReplaceWhitespace(std::string& text, std::size_t from, bool pairs = true);

// Trims and collapses the spaces of a value whose type is not CDATA.
void CollapseSpaces(std::string& value);

} // namespace AttributeValueNormalizer

} // namespace Olvex
