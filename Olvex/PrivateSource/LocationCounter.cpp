/*
 * Maps an index into the decoded UTF-8 window to a line, a column and an input offset. PointAt
 * resumes from recent, the last point given, unless the index lies behind it, in which case it
 * restarts from start, the window's first byte; Advance then counts line ends and characters over
 * the gap. Long spans use SIMD block counts and short UTF-8 spans use a byte loop. inputUnits
 * turns decoded characters back into input units: UTF-8 bytes, UTF-16 or UTF-32 units, single
 * bytes, or per-character lengths kept in inputLengths. LFs dropped by normalization are recorded
 * by decoded position and added back to offsets. Discard moves start past text the caller no
 * longer holds.
 */
#include "Olvex/PrivateSource/LocationCounter.h"

#include "Olvex/PrivateSource/NeonBytes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
# include <immintrin.h>
// The AVX2 path is built only for x86-64 under GCC-style compilers and is chosen at run time
// through sHasAVX2.
# define OLVEX_COUNT_WITH_AVX2 1
#endif

namespace Olvex {

namespace {

#if defined(__SSE2__) || defined(OLVEX_NEON)
// Byte-wide counters overflow after 255 blocks; their sum goes out first.
constexpr std::size_t sBlocksPerSum = 255;
#endif

#if defined(__SSE2__)

std::size_t SumBytes(__m128i counters)
{
    // Summing absolute differences against zero adds each 8-byte half into a 64-bit lane; the two
    // lanes are then added.
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

struct LineEndCounts {
    // Each CR LF pair is counted twice here; Advance subtracts the pairs.
    std::size_t lineEndCharacters; // LF and CR
    std::size_t carriageReturns;
};

#if defined(OLVEX_COUNT_WITH_AVX2)
// The same counts 32 bytes at a time, for processors that have AVX2; the
// whole input passes through here, so it is worth the second version.
__attribute__((target("avx2"))) std::size_t SumBytes(__m256i counters)
{
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    return static_cast<std::size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1)
                                    + _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

__attribute__((target("avx2"))) const char* CountLineEndCharactersAVX2(const char* p, const char* end,
                                                                       LineEndCounts& counts)
{
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    while (end - p >= 32) {
        // At most 255 blocks pass per round, so no byte lane exceeds 255. For example, 10000 bytes
        // take 255 blocks, then 57, leaving 16 bytes for the code after.
        const char* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p) / 32, sBlocksPerSum) * 32;
        __m256i lineEnds = _mm256_setzero_si256();
        __m256i returns = _mm256_setzero_si256();
        for (; p < stop; p += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i isReturn = _mm256_cmpeq_epi8(bytes, carriageReturn);
            // A match compares as 0xFF, that is -1, so subtracting it adds one to the lane.
            lineEnds = _mm256_sub_epi8(lineEnds, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, lineFeed), isReturn));
            returns = _mm256_sub_epi8(returns, isReturn);
        }
        counts.lineEndCharacters += SumBytes(lineEnds);
        counts.carriageReturns += SumBytes(returns);
    }
    // Fewer than 32 bytes remain for the SSE2 and byte loops.
    return p;
}

// The processor is checked once, at static initialization.
const bool sHasAVX2 = __builtin_cpu_supports("avx2");
#endif

LineEndCounts CountLineEndCharacters(const char* p, std::size_t length)
{
    LineEndCounts counts{0, 0};
    const char* end = p + length;
#if defined(OLVEX_COUNT_WITH_AVX2)
    if (sHasAVX2)
        p = CountLineEndCharactersAVX2(p, end, counts);
#endif
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const char* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, sBlocksPerSum) * 16;
        __m128i lineEnds = _mm_setzero_si128();
        __m128i returns = _mm_setzero_si128();
        for (; p < stop; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i isReturn = _mm_cmpeq_epi8(bytes, carriageReturn);
            lineEnds = _mm_sub_epi8(lineEnds, _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), isReturn));
            returns = _mm_sub_epi8(returns, isReturn);
        }
        counts.lineEndCharacters += SumBytes(lineEnds);
        counts.carriageReturns += SumBytes(returns);
    }
#elif defined(OLVEX_NEON)
    while (end - p >= 16) {
        const char* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, sBlocksPerSum) * 16;
        uint8x16_t lineEnds = vdupq_n_u8(0);
        uint8x16_t returns = vdupq_n_u8(0);
        for (; p < stop; p += 16) {
            const uint8x16_t bytes = NeonBytes::Load(p);
            const uint8x16_t isReturn = NeonBytes::Equal(bytes, '\r');
            lineEnds = vsubq_u8(lineEnds, vorrq_u8(NeonBytes::Equal(bytes, '\n'), isReturn));
            returns = vsubq_u8(returns, isReturn);
        }
        counts.lineEndCharacters += NeonBytes::Sum(lineEnds);
        counts.carriageReturns += NeonBytes::Sum(returns);
    }
#endif
    // The tail, or every byte when no SIMD code is built.
    for (; p < end; ++p) {
        counts.lineEndCharacters += *p == '\n' || *p == '\r';
        counts.carriageReturns += *p == '\r';
    }
    return counts;
}

// Bytes for which isCounted holds; vectorIsCounted gives the same answer for
// sixteen bytes at once (SSE2 or NEON) as a mask of 0xFF bytes.
template <class Scalar, class Vector>
std::size_t CountBytes(const char* p, std::size_t length, Scalar isCounted, [[maybe_unused]] Vector vectorIsCounted)
{
    std::size_t count = 0;
    const char* end = p + length;
#if defined(__SSE2__)
    while (end - p >= 16) {
        const char* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, sBlocksPerSum) * 16;
        __m128i counters = _mm_setzero_si128();
        for (; p < stop; p += 16)
            counters = _mm_sub_epi8(counters, vectorIsCounted(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        count += SumBytes(counters);
    }
#elif defined(OLVEX_NEON)
    while (end - p >= 16) {
        const char* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, sBlocksPerSum) * 16;
        uint8x16_t counters = vdupq_n_u8(0);
        for (; p < stop; p += 16)
            counters = vsubq_u8(counters, vectorIsCounted(NeonBytes::Load(p)));
        count += NeonBytes::Sum(counters);
    }
#endif
    for (; p < end; ++p)
        count += isCounted(static_cast<unsigned char>(*p));
    return count;
}

// Code points: every byte but the continuation bytes 0x80-0xBF.
std::size_t CountCharacters(const char* p, std::size_t length)
{
    // As signed bytes, 0x80-0xBF are -128 to -65, the only values below -64.
    return length
        - CountBytes(
               p, length, [](unsigned char byte) { return (byte & 0xC0) == 0x80; },
#if defined(__SSE2__)
               [](__m128i bytes) { return _mm_cmplt_epi8(bytes, _mm_set1_epi8(-64)); }
#elif defined(OLVEX_NEON)
               [](uint8x16_t bytes) { return vcltq_s8(vreinterpretq_s8_u8(bytes), vdupq_n_s8(-64)); }
#else
               nullptr
#endif
        );
}

// Lead bytes of four-byte sequences, the characters that UTF-16 writes as a
// surrogate pair.
std::size_t CountFourByteLeads(const char* p, std::size_t length)
{
    return CountBytes(
        p, length, [](unsigned char byte) { return byte >= 0xF0; },
#if defined(__SSE2__)
        [](__m128i bytes) { return _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(-16)), bytes); }
#elif defined(OLVEX_NEON)
        [](uint8x16_t bytes) { return vcgeq_u8(bytes, vdupq_n_u8(0xF0)); }
#else
        nullptr
#endif
    );
}

std::size_t CountCarriageReturnLineFeeds(const char* p, std::size_t length)
{
    std::size_t count = 0;
    // This needs a length of at least 1. The search stops before the last byte, so found[1] always
    // lies inside the span; a CR ending the span is handled through afterCarriageReturn.
    const char* last = p + length - 1;
    while (p < last) {
        const auto* found = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(last - p)));
        if (!found)
            break;
        count += found[1] == '\n';
        p = found + 1;
    }
    return count;
}

const char* LastLineEndCharacter(const char* p, std::size_t length)
{
    const auto* lineFeed = static_cast<const char*>(memrchr(p, '\n', length));
    const auto* carriageReturn = static_cast<const char*>(memrchr(p, '\r', length));
    // memrchr gives null when absent, so the later pointer is the last line end; this is called
    // only when there is one.
    return std::max(lineFeed, carriageReturn);
}

} // namespace

LocationCounter::LocationCounter()
    : inputUnits(UTF8_BYTES), start{{1, 1, 0}, false, 0, 0}, recent(start), windowStart(0)
{
}

void LocationCounter::SetStartOffset(unsigned long long offset)
{
    start.location.offset = offset;
    // recent was derived from the old start, so it restarts too.
    recent = start;
}

Location LocationCounter::LocationAt(const char* window, std::size_t index) { return PointAt(window, index).location; }

void LocationCounter::Discard(const char* window, std::size_t length)
{
    // The new start is the point at length, rebased to index 0. The inputLengths entries and LFs
    // behind it are dropped, since later counts look only after windowStart.
    start = PointAt(window, length);
    start.index = 0;
    inputLengths.erase(inputLengths.begin(),
                       inputLengths.begin() + static_cast<std::ptrdiff_t>(std::min(start.lengthIndex, inputLengths.size())));
    start.lengthIndex = 0;
    recent = start;
    windowStart += length;
    while (!droppedLineFeeds.empty() && droppedLineFeeds.front() <= windowStart)
        droppedLineFeeds.pop_front();
}

const LocationCounter::Point& LocationCounter::PointAt(const char* window, std::size_t index)
{
    // Increasing indexes continue from recent, so a forward walk costs time linear in the text; a
    // step back recounts from start.
    if (recent.index > index)
        recent = start;
    const std::size_t from = recent.index;
    Advance(recent, window + from, index - from);
    if (!droppedLineFeeds.empty())
        recent.location.offset += LineFeedBytes() * DroppedLineFeedsBetween(from, index);
    return recent;
}

// The LF of a CR LF pair that a chunk boundary cut is dropped at the end of
// the text so far, where a point may have been worked out already: it is
// moved on now, as a later request would not pass the dropped LF.
void LocationCounter::NoteDroppedLineFeed(unsigned long long position)
{
    // A point already at or past the position was worked out without this LF, so it is moved on
    // here.
    if (windowStart + recent.index >= position)
        recent.location.offset += LineFeedBytes();
    if (windowStart >= position)
        start.location.offset += LineFeedBytes();
    droppedLineFeeds.push_back(position);
}

unsigned LocationCounter::LineFeedBytes() const
{
    // An LF's input bytes for each inputUnits value, indexed by that value.
    static constexpr unsigned sLineFeedBytes[] = {1, 2, 4, 1, 1};
    return sLineFeedBytes[inputUnits];
}

// Those after the window's byte from, up to and including its byte to.
std::size_t LocationCounter::DroppedLineFeedsBetween(std::size_t from, std::size_t to) const
{
    // The deque stays sorted because positions are noted in increasing order. The result counts
    // those after windowStart + from, up to and including windowStart + to.
    const auto first = std::upper_bound(droppedLineFeeds.begin(), droppedLineFeeds.end(), windowStart + from);
    const auto last = std::upper_bound(first, droppedLineFeeds.end(), windowStart + to);
    return static_cast<std::size_t>(last - first);
}

// Most requests move on by a tag or a short run, where setting up the block
// counts costs more than looking at each byte.
constexpr std::size_t sShortSpan = 32;

void LocationCounter::Advance(Point& point, const char* data, std::size_t length) const
{
    // Needed because data[0] and data[length - 1] are read below.
    if (length == 0)
        return;
    if (length <= sShortSpan && inputUnits == UTF8_BYTES) {
        AdvanceShortUTF8(point, data, length);
        return;
    }
    const LineEndCounts counts = CountLineEndCharacters(data, length);
    std::size_t lineEnds = counts.lineEndCharacters;
    // Each CR LF pair was counted twice. For example, "a\r\nb" gives 2 - 1 = 1 line end.
    if (counts.carriageReturns)
        lineEnds -= CountCarriageReturnLineFeeds(data, length);
    // An LF after a CR that ended the previous span belongs to that CR's line end.
    if (point.afterCarriageReturn && data[0] == '\n')
        --lineEnds;
    point.location.line += lineEnds;

    // Every character is needed for offsets in units other than UTF-8 bytes, or for the column
    // when no line end occurs.
    const bool needAllCharacters = inputUnits != UTF8_BYTES || counts.lineEndCharacters == 0;
    const std::size_t characters = needAllCharacters ? CountCharacters(data, length) : 0;
    if (counts.lineEndCharacters) {
        const char* lineEnd = LastLineEndCharacter(data, length);
        const char* end = data + length;
        // For example, "ab\ncd" leaves column 3.
        point.location.column = 1 + CountCharacters(lineEnd + 1, static_cast<std::size_t>(end - lineEnd - 1));
    } else {
        point.location.column += characters;
    }

    switch (inputUnits) {
    case UTF8_BYTES: point.location.offset += length; break;
    // Two bytes per character, plus two more for each character written as a surrogate pair. For
    // example, "a" followed by a four-byte character gives 2 * (2 + 1) = 6.
    case UTF16_UNITS: point.location.offset += 2 * (characters + CountFourByteLeads(data, length)); break;
    case UTF32_UNITS: point.location.offset += 4 * characters; break;
    case SINGLE_BYTES: point.location.offset += characters; break;
    case DECODER_BYTES: {
        // Line-end characters count one byte each; every other character takes its length from
        // inputLengths, starting at lengthIndex.
        const std::size_t others = characters - counts.lineEndCharacters;
        // Clamped so that missing entries are not read past the vector.
        const std::size_t last = std::min(point.lengthIndex + others, inputLengths.size());
        unsigned long long bytes = counts.lineEndCharacters;
        for (std::size_t i = point.lengthIndex; i < last; ++i)
            bytes += inputLengths[i];
        point.location.offset += bytes;
        point.lengthIndex += others;
        break;
    }
    }
    // A trailing CR is kept for the next span's LF test.
    point.afterCarriageReturn = data[length - 1] == '\r';
    point.index += length;
}

void LocationCounter::AdvanceShortUTF8(Point& point, const char* data, std::size_t length)
{
    auto line = point.location.line;
    auto column = point.location.column;
    bool afterCarriageReturn = point.afterCarriageReturn;
    for (const char* p = data; p < data + length; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '\n') {
            // An LF right after a CR adds no line; the offset counts bytes, since this path is
            // UTF-8 only.
            line += afterCarriageReturn ? 0 : 1;
            column = 1;
            afterCarriageReturn = false;
        } else if (byte == '\r') {
            ++line;
            column = 1;
            afterCarriageReturn = true;
        } else {
            column += (byte & 0xC0) != 0x80;
            afterCarriageReturn = false;
        }
    }
    point.location.line = line;
    point.location.column = column;
    point.location.offset += length;
    point.afterCarriageReturn = afterCarriageReturn;
    point.index += length;
}

} // namespace Olvex
