#include "Olvex/PrivateSource/XMLCharacters.h"

#include <cstring>

#include <iterator>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
# include <immintrin.h>
# define OLVEX_CHECK_WITH_AVX2 1
#endif

namespace Olvex {

namespace XMLCharacters {

namespace {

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

bool IsPublicIdentifierChar(unsigned int codePoint)
{
    static constexpr char sPublicIdentifierChars[]
        = " \r\nabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-'()+,./:=?;!*#@$_%";
    return codePoint != 0 && codePoint < 0x80 && std::strchr(sPublicIdentifierChars, static_cast<int>(codePoint));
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
    const char* p = name;
    // Most names are ASCII: the table alone decides them.
    if (p < end && static_cast<unsigned char>(*p) < 0x80) {
        if (!(sAsciiNames.classes[static_cast<unsigned char>(*p)] & NAME_START))
            return false;
        for (++p; p < end && static_cast<unsigned char>(*p) < 0x80; ++p)
            if (!(sAsciiNames.classes[static_cast<unsigned char>(*p)] & NAME))
                return false;
        if (p == end)
            return true;
    }
    bool first = p == name;
    for (; p < end; first = false) {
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

#if defined(OLVEX_CHECK_WITH_AVX2) || defined(OLVEX_NEON)
namespace {

// UTF-8 validation 32 bytes at a time (16 with NEON), after Keiser and Lemire ("Validating
// UTF-8 in less than one instruction per byte"): three table lookups on the
// nibbles of each byte and of the byte before it classify every pair, and the
// bytes two and three back tell where continuations must be. Controls and
// U+FFFE, U+FFFF are looked for in the same pass.
enum : unsigned char {
    TOO_SHORT = 1 << 0,
    TOO_LONG = 1 << 1,
    OVERLONG_3 = 1 << 2,
    TOO_LARGE = 1 << 3,
    SURROGATE = 1 << 4,
    OVERLONG_2 = 1 << 5,
    TOO_LARGE_1000 = 1 << 6,
    OVERLONG_4 = 1 << 6,
    TWO_CONTS = 1 << 7,
    CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS,
};

// The validator's tables and constants, each 32 bytes read as one vector
// (an operand in memory rather than a register, of which there are too few
// for them all).
struct alignas(32) Vector {
    unsigned char bytes[32];
};

// A 16-entry table in both lanes.
constexpr Vector Table(const unsigned char (&entries)[16])
{
    Vector table{};
    for (int i = 0; i < 32; ++i)
        table.bytes[i] = entries[i % 16];
    return table;
}

constexpr Vector Repeated(unsigned char byte)
{
    Vector vector{};
    for (unsigned char& each : vector.bytes)
        each = byte;
    return vector;
}

constexpr unsigned char sLarge = CARRY | TOO_LARGE | TOO_LARGE_1000;
constexpr unsigned char sContinuation8 = TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4;
constexpr unsigned char sContinuation9 = TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE;
constexpr unsigned char sContinuationAB = TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE;

constexpr struct ValidatorTables {
    Vector firstHigh = Table({TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS,
                              TWO_CONTS, TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
                              TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4});
    Vector firstLow = Table({CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
                             CARRY | TOO_LARGE, sLarge, sLarge, sLarge, sLarge, sLarge, sLarge, sLarge, sLarge,
                             sLarge | SURROGATE, sLarge, sLarge});
    Vector secondHigh
        = Table({TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, sContinuation8,
                 sContinuation9, sContinuationAB, sContinuationAB, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT});
    // TAB, LF and CR look themselves up by their low nibble; every other
    // byte finds a value that differs from it.
    Vector whitespace = Table({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x9, 0xA, 0x80, 0x80, 0xD, 0x80, 0x80});
    // The controls as two lookups that share a bit only for them: by high
    // nibble, 0x00 to 0x0F (bit 0) and 0x10 to 0x1F (bit 1); by low nibble,
    // bit 1 always and bit 0 but for TAB, LF and CR. Bytes beyond ASCII look
    // up nothing by their low nibble.
    Vector controlsByHigh = Table({1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Vector controlsByLow = Table({3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 2, 3, 3});
    Vector lowNibble = Repeated(0x0F);
    Vector thirdLead = Repeated(0xE0 - 0x80);
    Vector fourthLead = Repeated(0xF0 - 0x80);
    Vector highBit = Repeated(0x80);
    Vector leadEF = Repeated(0xEF);
    Vector continuationBF = Repeated(0xBF);
    Vector one = Repeated(1);
    Vector space = Repeated(0x20);
} sValidator;

# if defined(OLVEX_CHECK_WITH_AVX2)
__attribute__((target("avx2"), always_inline)) inline __m256i Load(const Vector& vector)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(vector.bytes));
}

// Bytes below 0x20 as signed bytes: the controls and everything beyond
// ASCII, of which only TAB, LF and CR, found in whitespace, need no look.
__attribute__((target("avx2"), always_inline)) inline __m256i NeedsLook(__m256i input)
{
    return _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(Load(sValidator.whitespace), input), input),
                               _mm256_cmpgt_epi8(Load(sValidator.space), input));
}

// The faults of the 32 bytes of input, previous being the 32 bytes before
// them: malformed UTF-8, controls, and U+FFFE and U+FFFF. Sequences that the
// block leaves unfinished are found with the next block.
__attribute__((target("avx2"), always_inline)) inline __m256i BlockFaults(__m256i input, __m256i previous)
{
    const ValidatorTables& v = sValidator;
    const __m256i joined = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i before1 = _mm256_alignr_epi8(input, joined, 15);
    const __m256i before2 = _mm256_alignr_epi8(input, joined, 14);
    const __m256i before3 = _mm256_alignr_epi8(input, joined, 13);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(input, 4), Load(v.lowNibble));
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(Load(v.firstHigh), _mm256_and_si256(_mm256_srli_epi16(before1, 4), Load(v.lowNibble))),
            _mm256_shuffle_epi8(Load(v.firstLow), _mm256_and_si256(before1, Load(v.lowNibble)))),
        _mm256_shuffle_epi8(Load(v.secondHigh), high));
    const __m256i mustContinue = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(before2, Load(v.thirdLead)), _mm256_subs_epu8(before3, Load(v.fourthLead))),
        Load(v.highBit));
    const __m256i control = _mm256_and_si256(_mm256_shuffle_epi8(Load(v.controlsByHigh), high),
                                             _mm256_shuffle_epi8(Load(v.controlsByLow), input));
    __m256i faults = _mm256_or_si256(_mm256_xor_si256(mustContinue, special), control);
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF. The lead EF is rare (U+F000
    // to U+FFFF), so the rest is looked at only after one.
    const __m256i leadEF = _mm256_cmpeq_epi8(before2, Load(v.leadEF));
    if (!_mm256_testz_si256(leadEF, leadEF))
        faults = _mm256_or_si256(
            faults, _mm256_and_si256(_mm256_and_si256(leadEF, _mm256_cmpeq_epi8(before1, Load(v.continuationBF))),
                                     _mm256_cmpeq_epi8(_mm256_or_si256(input, Load(v.one)), Load(v.continuationBF))));
    return faults;
}

// Returns where the whole blocks that hold nothing to refuse end; the caller
// checks on from the character that holds that byte, which finds the fault
// that stopped the blocks, if any, within a block and three bytes.
//
// Most text is ASCII, where only a control or a byte beyond ASCII needs a
// look. After the first block that needs one, every block goes through the
// full check: switching back and forth at every word beyond ASCII costs more
// than the check itself.
__attribute__((target("avx2"))) const char* SkipValidBlocksAVX2(const char* p, const char* end)
{
    if (end - p < 64)
        return p;
    const char* const last = end - 64;
    for (; p <= last; p += 64) {
        const __m256i look = _mm256_or_si256(NeedsLook(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                                             NeedsLook(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))));
        if (!_mm256_testz_si256(look, look))
            break;
    }
    // ASCII before a block is as good as none.
    __m256i previous = _mm256_setzero_si256();
    // 64 bytes a step, their faults gathered before one test.
    for (; p <= last; p += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i faults = _mm256_or_si256(BlockFaults(low, previous), BlockFaults(high, low));
        if (!_mm256_testz_si256(faults, faults))
            break;
        previous = high;
    }
    return p;
}

const bool sHasAVX2 = __builtin_cpu_supports("avx2");
# else
// The same with NEON, sixteen bytes a vector. Its table lookup gives 0 for
// an index beyond 15, where the AVX2 shuffle takes the low nibble of any
// index below 0x80: the lookups by a byte itself rather than by a nibble
// tell the two apart where it matters.
inline uint8x16_t Load(const Vector& vector) { return vld1q_u8(vector.bytes); }

inline uint8x16_t NeedsLook(uint8x16_t input)
{
    return vbicq_u8(vcltq_s8(vreinterpretq_s8_u8(input), vdupq_n_s8(0x20)),
                    vceqq_u8(vqtbl1q_u8(Load(sValidator.whitespace), input), input));
}

inline uint8x16_t BlockFaults(uint8x16_t input, uint8x16_t previous)
{
    const ValidatorTables& v = sValidator;
    const uint8x16_t before1 = vextq_u8(previous, input, 15);
    const uint8x16_t before2 = vextq_u8(previous, input, 14);
    const uint8x16_t before3 = vextq_u8(previous, input, 13);
    const uint8x16_t high = vshrq_n_u8(input, 4);
    const uint8x16_t special = vandq_u8(vandq_u8(vqtbl1q_u8(Load(v.firstHigh), vshrq_n_u8(before1, 4)),
                                                 vqtbl1q_u8(Load(v.firstLow), vandq_u8(before1, Load(v.lowNibble)))),
                                        vqtbl1q_u8(Load(v.secondHigh), high));
    const uint8x16_t mustContinue = vandq_u8(
        vorrq_u8(vqsubq_u8(before2, Load(v.thirdLead)), vqsubq_u8(before3, Load(v.fourthLead))), Load(v.highBit));
    // Bytes beyond ASCII keep their high bit in the index, which finds nothing.
    const uint8x16_t control = vandq_u8(vqtbl1q_u8(Load(v.controlsByHigh), high),
                                        vqtbl1q_u8(Load(v.controlsByLow), vandq_u8(input, vdupq_n_u8(0x8F))));
    uint8x16_t faults = vorrq_u8(veorq_u8(mustContinue, special), control);
    const uint8x16_t leadEF = vceqq_u8(before2, Load(v.leadEF));
    if (vmaxvq_u8(leadEF))
        faults = vorrq_u8(faults,
                          vandq_u8(vandq_u8(leadEF, vceqq_u8(before1, Load(v.continuationBF))),
                                   vceqq_u8(vorrq_u8(input, Load(v.one)), Load(v.continuationBF))));
    return faults;
}

// As SkipValidBlocksAVX2, in four vectors a step.
const char* SkipValidBlocksNEON(const char* p, const char* end)
{
    if (end - p < 64)
        return p;
    const char* const last = end - 64;
    for (; p <= last; p += 64) {
        const uint8x16_t look
            = vorrq_u8(vorrq_u8(NeedsLook(NeonBytes::Load(p)), NeedsLook(NeonBytes::Load(p + 16))),
                       vorrq_u8(NeedsLook(NeonBytes::Load(p + 32)), NeedsLook(NeonBytes::Load(p + 48))));
        if (vmaxvq_u8(look))
            break;
    }
    uint8x16_t previous = vdupq_n_u8(0);
    for (; p <= last; p += 64) {
        const uint8x16_t first = NeonBytes::Load(p);
        const uint8x16_t second = NeonBytes::Load(p + 16);
        const uint8x16_t third = NeonBytes::Load(p + 32);
        const uint8x16_t fourth = NeonBytes::Load(p + 48);
        const uint8x16_t faults = vorrq_u8(vorrq_u8(BlockFaults(first, previous), BlockFaults(second, first)),
                                           vorrq_u8(BlockFaults(third, second), BlockFaults(fourth, third)));
        if (vmaxvq_u8(faults))
            break;
        previous = fourth;
    }
    return p;
}
# endif

} // namespace
#endif

TextCheck CheckText(const char* begin, const char* end)
{
    const char* p = begin;
#if defined(OLVEX_CHECK_WITH_AVX2)
    // A character that began in the last three bytes before the place where
    // the fast check stopped may be unfinished or run on past it: the careful
    // check goes on from the first character that starts in those bytes.
    if (sHasAVX2 && end - begin >= 64) {
        const char* stop = SkipValidBlocksAVX2(begin, end);
        p = stop - begin >= 3 ? stop - 3 : begin;
        while (p < stop && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
            ++p;
    }
#elif defined(OLVEX_NEON)
    if (end - begin >= 64) {
        const char* stop = SkipValidBlocksNEON(begin, end);
        p = stop - begin >= 3 ? stop - 3 : begin;
        while (p < stop && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
            ++p;
    }
#endif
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
#elif defined(OLVEX_NEON)
        while (end - p >= 16) {
            const uint8x16_t bytes = NeonBytes::Load(p);
            const std::uint64_t looks = NeonBytes::Nibbles(vcltq_s8(vreinterpretq_s8_u8(bytes), vdupq_n_s8(0x20)));
            if (looks) {
                p += NeonBytes::FirstByte(looks);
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
