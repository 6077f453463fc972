// The UTF-16 and UTF-32 decoders: the scalar loops, which take every case,
// and the vector forms (SSE2, AVX2 chosen at run time, NEON), which take the
// runs of ASCII and of characters below U+10000 and leave the rest, a block
// at a time, to the scalar loops.

#include "Olvex/PrivateSource/WideDecoder.h"

#include "Olvex/PrivateSource/NeonBytes.h"
#include "Qel/QelBase.h"

#include <cstdint>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
# include <immintrin.h>
# define OLVEX_DECODE_WITH_AVX2 1
#endif

namespace Olvex {

namespace {

bool IsHighSurrogate(unsigned int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <bool bigEndian> unsigned int ReadUnit16(const unsigned char* p)
{
    return bigEndian ? (p[0] << 8 | p[1]) : (p[0] | p[1] << 8);
}

template <bool bigEndian> unsigned int ReadUnit32(const unsigned char* p)
{
    return bigEndian ? (unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3])
                     : (p[0] | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24);
}

// Units decoded at a time: their UTF-8 stays in the cache until it joins the
// text.
constexpr std::size_t sDecodeSliceUnits = 8192;
// The vector decoders store whole blocks, which may reach a few bytes past
// the UTF-8 they produce.
constexpr std::size_t sStoreSlack = 16;

// The scalar decoders, for what the vector ones leave, go on until they pass
// stop and return where they stopped, which is before stop only when the text
// cannot go on yet.
//
// UTF-16: a surrogate pair becomes one four-byte sequence (its low half may
// lie past stop); an unpaired surrogate keeps its three-byte form. A high
// surrogate without a unit after it waits for the next chunk.
template <bool bigEndian> const unsigned char* DecodeUTF16Units(const unsigned char* p, const unsigned char* stop,
                                                                const unsigned char* end, char*& out)
{
    while (p < stop && end - p >= 2) {
        const unsigned int unit = ReadUnit16<bigEndian>(p);
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
            p += 2;
            continue;
        }
        if (IsHighSurrogate(unit)) {
            if (end - p < 4)
                break;
            const unsigned int next = ReadUnit16<bigEndian>(p + 2);
            if (IsLowSurrogate(next)) {
                out += QelBase::WriteUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                p += 4;
                continue;
            }
        }
        out += QelBase::WriteUTF8(out, unit);
        p += 2;
    }
    return p;
}

// UTF-32, up to a refused value; stop lies a whole number of units from p.
template <bool bigEndian> const unsigned char* DecodeUTF32Units(const unsigned char* p, const unsigned char* stop,
                                                                char*& out, unsigned int& refusedCodePoint)
{
    for (; p < stop; p += 4) {
        const unsigned int value = ReadUnit32<bigEndian>(p);
        if (value > 0x10FFFF) {
            refusedCodePoint = value;
            break;
        }
        out += QelBase::WriteUTF8(out, value);
    }
    return p;
}

#if defined(OLVEX_DECODE_WITH_AVX2) || defined(OLVEX_NEON)
// The shuffles that close the gaps between the UTF-8 forms of four
// characters spread one to a 32-bit lane, and the length of the result.
// Index bit i tells that character i is ASCII, bit i + 4 that it takes three
// bytes; neither, two bytes.
struct Compaction {
    unsigned char shuffle[256][16];
    unsigned char length[256];
};

constexpr Compaction MakeCompaction()
{
    Compaction table{};
    for (unsigned index = 0; index < 256; ++index) {
        unsigned length = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned bytes = (index >> lane & 1) ? 1 : (index >> (lane + 4) & 1) ? 3 : 2;
            for (unsigned k = 0; k < bytes; ++k)
                table.shuffle[index][length++] = static_cast<unsigned char>(4 * lane + k);
        }
        table.length[index] = static_cast<unsigned char>(length);
        for (unsigned k = length; k < 16; ++k)
            table.shuffle[index][k] = 0x80;
    }
    return table;
}

constexpr Compaction sCompaction = MakeCompaction();
#endif

#if defined(OLVEX_NEON)
// The UTF-8 of four characters below U+10000, one to a lane, as
// WriteUTF8Block makes it of eight; NEON's table lookup gives 0 for the
// compaction's 0x80 entries, as the AVX2 shuffle does.
inline void WriteUTF8Quad(uint32x4_t characters, char*& out)
{
    const uint32x4_t low6 = vdupq_n_u32(0x3F);
    const uint32x4_t last = vandq_u32(characters, low6);
    const uint32x4_t middle = vandq_u32(vshrq_n_u32(characters, 6), low6);
    const uint32x4_t threeBytes = vorrq_u32(vorrq_u32(vshrq_n_u32(characters, 12), vshlq_n_u32(middle, 8)),
                                            vorrq_u32(vshlq_n_u32(last, 16), vdupq_n_u32(0x8080E0)));
    const uint32x4_t twoBytes = vorrq_u32(vshrq_n_u32(threeBytes, 8), vdupq_n_u32(0x40));
    const uint32x4_t ascii = vcltq_u32(characters, vdupq_n_u32(0x80));
    const uint32x4_t long3 = vcgtq_u32(characters, vdupq_n_u32(0x7FF));
    const uint32x4_t spread = vbslq_u32(ascii, characters, vbslq_u32(long3, threeBytes, twoBytes));
    static constexpr std::uint32_t sLaneBits[4] = {1, 2, 4, 8};
    const uint32x4_t laneBits = vld1q_u32(sLaneBits);
    const unsigned index = vaddvq_u32(vandq_u32(ascii, laneBits)) | vaddvq_u32(vandq_u32(long3, laneBits)) << 4;
    NeonBytes::Store(out, vqtbl1q_u8(vreinterpretq_u8_u32(spread), vld1q_u8(sCompaction.shuffle[index])));
    out += sCompaction.length[index];
}
#endif

#if defined(OLVEX_DECODE_WITH_AVX2)

// Writes the UTF-8 of eight characters below U+10000, one to a 32-bit lane.
// Each lane is given the one-, two- or three-byte form its character needs,
// and a shuffle per half then packs the forms together.
__attribute__((target("avx2"), always_inline)) inline void WriteUTF8Block(__m256i characters, char*& out)
{
    const __m256i low6 = _mm256_set1_epi32(0x3F);
    const __m256i last = _mm256_and_si256(characters, low6);
    const __m256i middle = _mm256_and_si256(_mm256_srli_epi32(characters, 6), low6);
    const __m256i threeBytes
        = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(characters, 12), _mm256_slli_epi32(middle, 8)),
                          _mm256_or_si256(_mm256_slli_epi32(last, 16), _mm256_set1_epi32(0x8080E0)));
    // Below U+0800 the middle six bits are all above the last six, so the
    // two-byte form is the three-byte one without its lead, 0x80 | middle
    // turned into the lead 0xC0 | middle.
    const __m256i twoBytes = _mm256_or_si256(_mm256_srli_epi32(threeBytes, 8), _mm256_set1_epi32(0x40));
    const __m256i ascii = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x80), characters);
    const __m256i long3 = _mm256_cmpgt_epi32(characters, _mm256_set1_epi32(0x7FF));
    const __m256i spread = _mm256_blendv_epi8(_mm256_blendv_epi8(twoBytes, threeBytes, long3), characters, ascii);
    const auto asciiBits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ascii)));
    const auto threeBits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(long3)));
    const unsigned first = (asciiBits & 15) | (threeBits & 15) << 4;
    const unsigned second = asciiBits >> 4 | (threeBits >> 4) << 4;
    const __m256i shuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sCompaction.shuffle[first]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(sCompaction.shuffle[second])), 1);
    const __m256i packed = _mm256_shuffle_epi8(spread, shuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    out += sCompaction.length[first];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(packed, 1));
    out += sCompaction.length[second];
}

// Sixteen units at a time: ASCII packs down to bytes, other units without
// surrogates go through WriteUTF8Block, and a block with a surrogate is left
// to the scalar decoder. The output pointer is kept local, where the stores
// through it cannot change it.
template <bool bigEndian> __attribute__((target("avx2"))) const unsigned char*
DecodeUTF16AVX2(const unsigned char* p, const unsigned char* end, char*& out)
{
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                          9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i nonASCII = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i surrogateBits = _mm256_set1_epi16(static_cast<short>(0xF800));
    const __m256i surrogate = _mm256_set1_epi16(static_cast<short>(0xD800));
    const auto load = [&swap](const unsigned char* at) __attribute__((target("avx2")))
    {
        const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return bigEndian ? _mm256_shuffle_epi8(units, swap) : units;
    };
    char* o = out;
    while (end - p >= 32) {
        const __m256i units = load(p);
        const __m128i low = _mm256_castsi256_si128(units);
        const __m128i high = _mm256_extracti128_si256(units, 1);
        if (_mm256_testz_si256(units, nonASCII)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(low, high));
            o += 16;
            p += 32;
            // Where sixteen were ASCII, a longer run is likely.
            while (end - p >= 64) {
                const __m256i a = load(p), b = load(p + 32);
                if (!_mm256_testz_si256(_mm256_or_si256(a, b), nonASCII))
                    break;
                // The pack works within halves, leaving the eight-byte groups
                // in the order a0 b0 a1 b1.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                                    _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
                o += 32;
                p += 64;
            }
            continue;
        }
        const __m256i surrogates = _mm256_cmpeq_epi16(_mm256_and_si256(units, surrogateBits), surrogate);
        if (_mm256_testz_si256(surrogates, surrogates)) {
            WriteUTF8Block(_mm256_cvtepu16_epi32(low), o);
            WriteUTF8Block(_mm256_cvtepu16_epi32(high), o);
            p += 32;
            continue;
        }
        const unsigned char* stop = p + 32;
        p = DecodeUTF16Units<bigEndian>(p, stop, end, o);
        if (p < stop)
            break;
    }
    out = o;
    return p;
}

// Sixteen values at a time while all are ASCII, else eight: below U+10000
// they go through WriteUTF8Block, anything else to the scalar decoder.
template <bool bigEndian> __attribute__((target("avx2"))) const unsigned char*
DecodeUTF32AVX2(const unsigned char* p, const unsigned char* end, char*& out, unsigned int& refusedCodePoint)
{
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                          11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i nonASCII = _mm256_set1_epi32(~0x7F);
    const __m256i beyondBMP = _mm256_set1_epi32(~0xFFFF);
    const auto load = [&swap](const unsigned char* at) __attribute__((target("avx2")))
    {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return bigEndian ? _mm256_shuffle_epi8(values, swap) : values;
    };
    char* o = out;
    while (end - p >= 32) {
        const __m256i values = load(p);
        if (end - p >= 64) {
            const __m256i next = load(p + 32);
            if (_mm256_testz_si256(_mm256_or_si256(values, next), nonASCII)) {
                const __m128i first
                    = _mm_packs_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
                const __m128i second = _mm_packs_epi32(_mm256_castsi256_si128(next), _mm256_extracti128_si256(next, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(first, second));
                o += 16;
                p += 64;
                // Where sixteen were ASCII, a longer run is likely.
                while (end - p >= 128) {
                    const __m256i a = load(p), b = load(p + 32), c = load(p + 64), d = load(p + 96);
                    if (!_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d)), nonASCII))
                        break;
                    // The packs work within halves, leaving the four-byte
                    // groups in the order a0 b0 c0 d0 a1 b1 c1 d1.
                    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
                    o += 32;
                    p += 128;
                }
                continue;
            }
        }
        if (_mm256_testz_si256(values, beyondBMP)) {
            WriteUTF8Block(values, o);
            p += 32;
            continue;
        }
        const unsigned char* stop = p + 32;
        p = DecodeUTF32Units<bigEndian>(p, stop, o, refusedCodePoint);
        if (p < stop)
            break;
    }
    out = o;
    return p;
}

const bool sHasAVX2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

std::size_t WideDecoder::Decode(Form form, const char* data, std::size_t length, std::string& text)
{
    switch (form) {
    case UTF16LE: return DecodeUTF16<false>(data, length, text);
    case UTF16BE: return DecodeUTF16<true>(data, length, text);
    case UTF32LE: return DecodeUTF32<false>(data, length, text);
    case UTF32BE: break;
    }
    return DecodeUTF32<true>(data, length, text);
}

// decodeUnits writes UTF-8 for whole units at out and returns where it
// stopped. The text grows by what each slice gave rather than being first
// cleared for the longest possible result.
template <std::size_t unitSize, class DecodeUnits>
std::size_t WideDecoder::Transcode(const char* data, std::size_t length, std::string& text, DecodeUnits decodeUnits)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = begin + length;

    if (area.empty())
        area.resize(sDecodeSliceUnits * 4 + sStoreSlack);
    const unsigned char* p = begin;
    for (;;) {
        const unsigned char* sliceEnd
            = static_cast<std::size_t>(end - p) > sDecodeSliceUnits * unitSize ? p + sDecodeSliceUnits * unitSize : end;
        char* out = area.data();
        const unsigned char* stop = decodeUnits(p, sliceEnd, out);
        text.append(area.data(), static_cast<std::size_t>(out - area.data()));
        // A slice stops short of its end for a refused value, which stops
        // the next one at once, or for a high surrogate at its end, which
        // the next one starts with.
        const bool stuck = stop == p;
        p = stop;
        if (sliceEnd == end || stuck)
            break;
    }
    return static_cast<std::size_t>(p - begin);
}

// UTF-16: see DecodeUTF16Units. A high surrogate that is the last unit
// given is left, with any odd byte, for its partner.
template <bool bigEndian> std::size_t WideDecoder::DecodeUTF16(const char* data, std::size_t length, std::string& text)
{
    return Transcode<2>(data, length, text, [](const unsigned char* p, const unsigned char* end, char*& out) {
#if defined(OLVEX_DECODE_WITH_AVX2)
        if (sHasAVX2)
            p = DecodeUTF16AVX2<bigEndian>(p, end, out);
#endif
#if defined(__SSE2__) || defined(OLVEX_NEON)
        // Runs of ASCII eight units at a time, and a block of eight units
        // decoded one by one after each run.
# if defined(__SSE2__)
        const __m128i nonASCII = _mm_set1_epi16(static_cast<short>(0xFF80));
# endif
        while (end - p >= 16) {
# if defined(__SSE2__)
            __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (bigEndian)
                units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonASCII), _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
# else
            const uint8x16_t bytes = NeonBytes::Load(p);
            const uint16x8_t units = vreinterpretq_u16_u8(bigEndian ? vrev16q_u8(bytes) : bytes);
            if (vmaxvq_u16(units) < 0x80) {
                vst1_u8(reinterpret_cast<std::uint8_t*>(out), vmovn_u16(units));
# endif
                out += 8;
                p += 16;
                continue;
            }
# if defined(OLVEX_NEON)
            // Eight units without a surrogate, as DecodeUTF16AVX2 takes them.
            if (!vmaxvq_u16(vceqq_u16(vandq_u16(units, vdupq_n_u16(0xF800)), vdupq_n_u16(0xD800)))) {
                WriteUTF8Quad(vmovl_u16(vget_low_u16(units)), out);
                WriteUTF8Quad(vmovl_high_u16(units), out);
                p += 16;
                continue;
            }
# endif
            const unsigned char* stop = p + 16;
            p = DecodeUTF16Units<bigEndian>(p, stop, end, out);
            if (p < stop)
                return p;
        }
#endif
        return DecodeUTF16Units<bigEndian>(p, end, end, out);
    });
}

// UTF-32: the text before a refused value is kept and the value is left,
// and the refusal is raised only once the parser has read up to it, so that
// how the input was split into chunks changes neither the events delivered
// before the error nor the error itself.
template <bool bigEndian> std::size_t WideDecoder::DecodeUTF32(const char* data, std::size_t length, std::string& text)
{
    return Transcode<4>(data, length, text, [this](const unsigned char* p, const unsigned char* end, char*& out) {
#if defined(OLVEX_DECODE_WITH_AVX2)
        if (sHasAVX2)
            p = DecodeUTF32AVX2<bigEndian>(p, end, out, refusedCodePoint);
#endif
#if defined(__SSE2__) || defined(OLVEX_NEON)
        // Runs of ASCII eight units at a time, where every byte but the
        // character's own is zero and that one is below 0x80, and a block of
        // eight units decoded one by one after each run.
# if defined(__SSE2__)
        const __m128i nonASCII = bigEndian ? _mm_set1_epi32(static_cast<int>(0x80FFFFFFu)) : _mm_set1_epi32(~0x7F);
# endif
        while (end - p >= 32) {
# if defined(__SSE2__)
            __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const __m128i outside = _mm_or_si128(_mm_and_si128(low, nonASCII), _mm_and_si128(high, nonASCII));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xFFFF) {
                if (bigEndian) {
                    low = _mm_srli_epi32(low, 24);
                    high = _mm_srli_epi32(high, 24);
                }
                const __m128i units = _mm_packs_epi32(low, high);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
# else
            const uint8x16_t low = NeonBytes::Load(p);
            const uint8x16_t high = NeonBytes::Load(p + 16);
            const uint32x4_t lowValues = vreinterpretq_u32_u8(bigEndian ? vrev32q_u8(low) : low);
            const uint32x4_t highValues = vreinterpretq_u32_u8(bigEndian ? vrev32q_u8(high) : high);
            if (vmaxvq_u32(vmaxq_u32(lowValues, highValues)) < 0x80) {
                vst1_u8(reinterpret_cast<std::uint8_t*>(out),
                        vmovn_u16(vcombine_u16(vmovn_u32(lowValues), vmovn_u32(highValues))));
# endif
                out += 8;
                p += 32;
                continue;
            }
# if defined(OLVEX_NEON)
            // Eight values below U+10000, as DecodeUTF32AVX2 takes them.
            if (vmaxvq_u32(vmaxq_u32(lowValues, highValues)) <= 0xFFFF) {
                WriteUTF8Quad(lowValues, out);
                WriteUTF8Quad(highValues, out);
                p += 32;
                continue;
            }
# endif
            const unsigned char* stop = p + 32;
            p = DecodeUTF32Units<bigEndian>(p, stop, out, refusedCodePoint);
            if (p < stop)
                return p;
        }
#endif
        return DecodeUTF32Units<bigEndian>(p, p + (end - p) / 4 * 4, out, refusedCodePoint);
    });
}

} // namespace Olvex
