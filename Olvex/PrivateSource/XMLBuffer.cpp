#include "Olvex/PrivateSource/XMLBuffer.h"

#include "Olvex/Encodings.h"
#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/DeclaredEncoding.h"
#include "Olvex/PrivateSource/NeonBytes.h"
#include "Olvex/PrivateSource/SingleByteDecoder.h"
#include "Olvex/PrivateSource/XMLCharacters.h"
#include "Qel/QelBase.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
# include <immintrin.h>
# define OLVEX_DECODE_WITH_AVX2 1
#endif

namespace Olvex {

namespace {

[[noreturn]] void ThrowError(const std::wstring& message)
{
    throw QelBase::ExceptionImpl<Olvex::Exception>(message.c_str());
}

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

const wchar_t sInvalidByte[] = L"Invalid byte for the declared encoding.";

// Characters that a caller's decoder gives at a time.
constexpr unsigned long sDecoderCapacity = 4096;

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

template <std::size_t count>
__attribute__((target("avx2"))) const char* FindDelimiterAVX2(const DelimiterSet& delimiters, const char* p,
                                                               const char* end)
{
    __m256i needles[count];
    for (std::size_t i = 0; i < count; ++i)
        needles[i] = _mm256_set1_epi8(delimiters.At(i));
    for (; end - p >= 32; p += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i hits = _mm256_cmpeq_epi8(bytes, needles[0]);
        for (std::size_t i = 1; i < count; ++i)
            hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(bytes, needles[i]));
        if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits)))
            return p + __builtin_ctz(mask);
    }
    return delimiters.Find(p, end);
}
#endif

// Runs of text: 32 bytes at a time where the processor allows.
const char* FindInRun(const DelimiterSet& delimiters, const char* begin, const char* end)
{
#if defined(OLVEX_DECODE_WITH_AVX2)
    if (sHasAVX2) {
        switch (delimiters.Size()) {
        case 2: return FindDelimiterAVX2<2>(delimiters, begin, end);
        case 3: return FindDelimiterAVX2<3>(delimiters, begin, end);
        default: break;
        }
    }
#endif
    return delimiters.Find(begin, end);
}

// A run continued from a chunk joins its accumulator a block at a time, each
// copied while the scan has just brought it into the cache.
constexpr std::size_t sRunBlock = 2048;
// Bytes a run must go on for to be taken that way.
constexpr std::size_t sShortRun = 256;

} // namespace

XMLBuffer::XMLBuffer(std::jmp_buf& jumpBuffer, const char* encoding)
    : appendChunk(&XMLBuffer::AppendChunk_Unknown), position(0), jumpBuffer(jumpBuffer), refusedCodePoint(0),
      requireWellFormedness(false), heldBackFault(nullptr), normalizeLineEnds(false), applyDeclaredEncoding(false),
      decoderFactory(nullptr), detectedEncoding(nullptr), singleByte(nullptr), carriedInputBytes(0), discarded(0),
      heldMarks(), heldMarkCount(0), openRun(), openRunBound(static_cast<std::size_t>(-1))
{
    if (encoding)
        SetEncoding(encoding);
}

XMLBuffer::~XMLBuffer() = default;

void XMLBuffer::AppendChunk(const void* data, unsigned long length, bool final)
{
    if (position > 0)
        DiscardRead();
    const char* bytes = static_cast<const char*>(data);
    if (openRun.accumulator) {
        // Text that must be normalized, or decoded, or that begins with a
        // sequence cut by the last chunk or follows a fault, takes the usual
        // way. A chunk that the run takes whole leaves it open while it holds
        // no more than its bound: the states find nothing to read, and the
        // next chunk goes on with it. Past the bound the states take it up,
        // and it opens again when they suspend in it.
        if (appendChunk == &XMLBuffer::AppendChunk_UTF8 && !normalizeLineEnds && decodedText.empty()) {
            if (!requireWellFormedness) {
                const std::size_t taken = ContinueRun(bytes, length);
                if (taken == length && OpenRunWithinBound())
                    return;
                bytes += taken;
                length -= static_cast<unsigned long>(taken);
            } else if (!heldBackFault && CompleteSequenceInRun(bytes, length)) {
                // Checked first: the run takes no more than the check passed,
                // and the rest is appended with the same outcome.
                const XMLCharacters::TextCheck check = XMLCharacters::CheckText(bytes, bytes + length);
                const std::size_t taken = ContinueRun(bytes, static_cast<std::size_t>(check.stop - bytes));
                if (taken == length && OpenRunWithinBound())
                    return;
                // A chunk that ends within a sequence, as most chunks of text
                // beyond ASCII do, leaves the run open too: the sequence waits
                // as one cut by a chunk always does, for the next to complete.
                if (check.fault == XMLCharacters::INCOMPLETE_UTF8 && bytes + taken == check.stop
                    && OpenRunWithinBound()) {
                    pendingBytes.assign(check.stop, bytes + length);
                    return;
                }
                openRun = {};
                AppendChecked(bytes + taken, check, bytes + length);
                return;
            }
        }
        openRun = {};
    }
    if (!normalizeLineEnds) {
        (this->*appendChunk)(bytes, length, final);
        return;
    }
    const std::size_t from = decodedText.size();
    (this->*appendChunk)(bytes, length, final);
    lineEnds.Normalize(decodedText, from, discarded, counter);
}

// The marks whose text is about to leave are resolved first.
void XMLBuffer::DiscardRead()
{
    const unsigned long long end = discarded + position;
    ResolveMarksBefore(end);
    counter.Discard(decodedText.data(), position);
    discarded = end;
    decodedText.erase(0, position);
    position = 0;
}

// In the order of their positions, so that the counter only moves forward:
// the few marks are sorted as they are picked out.
void XMLBuffer::ResolveMarksBefore(unsigned long long end)
{
    HeldMark* pending[MaximumHeldMarks];
    std::size_t count = 0;
    for (std::size_t i = 0; i < heldMarkCount; ++i) {
        HeldMark* mark = heldMarks[i];
        if (mark->IsResolved() || mark->position >= end)
            continue;
        std::size_t at = count++;
        for (; at > 0 && pending[at - 1]->position > mark->position; --at)
            pending[at] = pending[at - 1];
        pending[at] = mark;
    }
    for (std::size_t i = 0; i < count; ++i)
        Resolve(*pending[i]);
}

// The bytes of the open run in data join its accumulator and leave at once,
// as if read and discarded, with the text empty; returns how many there
// were. The marks, all at or before the read position, are resolved while
// the text still starts there. A run that ends within its first few bytes
// is left to the usual way, which costs less for it.
std::size_t XMLBuffer::ContinueRun(const char* data, std::size_t length)
{
    const DelimiterSet& delimiters = *openRun.delimiters;
    std::string& accumulator = *openRun.accumulator;
    const char* const end = data + length;
    const char* p = data + std::min(length, sShortRun);
    if (FindInRun(delimiters, data, p) != p)
        return 0;
    const char* copied = data;
    while (p != end) {
        const char* const blockEnd = static_cast<std::size_t>(end - p) > sRunBlock ? p + sRunBlock : end;
        p = FindInRun(delimiters, p, blockEnd);
        if (p != blockEnd)
            break;
        accumulator.append(copied, static_cast<std::size_t>(p - copied));
        copied = p;
    }
    accumulator.append(copied, static_cast<std::size_t>(p - copied));
    const auto taken = static_cast<std::size_t>(p - data);
    if (taken == 0)
        return 0;
    ResolveMarksBefore(discarded + taken);
    counter.Discard(data, taken);
    discarded += taken;
    return taken;
}

// A sequence that the last chunk cut short, completed from the front of data,
// joins the open run, as it would have as text; data then starts after it.
// Returns false, changing nothing, when anything but a character completes
// it, which the usual way refuses or holds.
bool XMLBuffer::CompleteSequenceInRun(const char*& data, unsigned long& length)
{
    if (pendingBytes.empty())
        return true;
    const CompletedSequence sequence = CompletePendingSequence(data, length);
    if (sequence.length == 0 || !XMLCharacters::IsChar(sequence.codePoint))
        return false;
    ResolveMarksBefore(discarded + sequence.length);
    counter.Discard(sequence.bytes, sequence.length);
    discarded += sequence.length;
    openRun.accumulator->append(sequence.bytes, sequence.length);
    pendingBytes.clear();
    data += sequence.taken;
    length -= static_cast<unsigned long>(sequence.taken);
    return true;
}

// The pending bytes and the first of data, read as one sequence.
XMLBuffer::CompletedSequence XMLBuffer::CompletePendingSequence(const char* data, unsigned long length) const
{
    CompletedSequence sequence{};
    const std::size_t held = pendingBytes.size();
    const std::size_t taken = std::min<std::size_t>(sizeof sequence.bytes - held, length);
    std::memcpy(sequence.bytes, pendingBytes.data(), held);
    std::memcpy(sequence.bytes + held, data, taken);
    sequence.length = XMLCharacters::DecodeUTF8(sequence.bytes, sequence.bytes + held + taken, sequence.codePoint,
                                                sequence.incomplete);
    sequence.taken = sequence.length ? sequence.length - held : 0;
    return sequence;
}

void XMLBuffer::Hold(HeldMark& mark) { heldMarks[heldMarkCount++] = &mark; }

Location XMLBuffer::Resolve(HeldMark& mark)
{
    if (!mark.IsResolved()) {
        mark.location = counter.LocationAt(decodedText.data(), static_cast<std::size_t>(mark.position - discarded));
        mark.resolvedPosition = mark.position;
    }
    return mark.location;
}

Location XMLBuffer::DecodedEndLocation() { return counter.LocationAt(decodedText.data(), decodedText.size()); }

Location XMLBuffer::EndOfInputLocation()
{
    Location location = DecodedEndLocation();
    location.offset += pendingBytes.size();
    return location;
}

void XMLBuffer::SetEncoding(const char* encoding)
{
    const struct {
        const char* name;
        Intake intake;
        LocationCounter::InputUnits units;
    } table[] = {
        {ENCODING_UTF8, &XMLBuffer::AppendChunk_UTF8, LocationCounter::UTF8_BYTES},
        {ENCODING_UTF16, &XMLBuffer::AppendChunk_UTF16, LocationCounter::UTF16_UNITS},
        {ENCODING_UTF16LE, &XMLBuffer::AppendChunk_UTF16LE, LocationCounter::UTF16_UNITS},
        {ENCODING_UTF16BE, &XMLBuffer::AppendChunk_UTF16BE, LocationCounter::UTF16_UNITS},
        {ENCODING_UTF32, &XMLBuffer::AppendChunk_UTF32, LocationCounter::UTF32_UNITS},
        {ENCODING_UTF32BE, &XMLBuffer::AppendChunk_UTF32BE, LocationCounter::UTF32_UNITS},
        {ENCODING_UTF32LE, &XMLBuffer::AppendChunk_UTF32LE, LocationCounter::UTF32_UNITS},
    };
    for (const auto& entry : table) {
        if (std::strcmp(encoding, entry.name) == 0) {
            appendChunk = entry.intake;
            counter.SetInputUnits(entry.units);
            return;
        }
    }
    ThrowError(std::wstring(L"Unknown encoding '") + QelBase::ASCIIToWideChar(encoding, true).Get() + L"'.");
}

const char* XMLBuffer::GetEncoding() const
{
    if (appendChunk == &XMLBuffer::AppendChunk_UTF8)
        return ENCODING_UTF8;
    if (appendChunk == &XMLBuffer::AppendChunk_UTF16LE)
        return ENCODING_UTF16LE;
    if (appendChunk == &XMLBuffer::AppendChunk_UTF16BE)
        return ENCODING_UTF16BE;
    if (appendChunk == &XMLBuffer::AppendChunk_UTF32LE)
        return ENCODING_UTF32LE;
    if (appendChunk == &XMLBuffer::AppendChunk_UTF32BE)
        return ENCODING_UTF32BE;
    return nullptr;
}

void XMLBuffer::MoveRestAndSuspend(std::string& accumulator, SuspensionCode code, const DelimiterSet* run)
{
    if (run && (!accumulator.empty() || position != decodedText.size()))
        openRun = {&accumulator, run};
    // By length: a U+0000 in the input must not cut the run short.
    accumulator.append(decodedText, position, std::string::npos);
    position = decodedText.size();
    Suspend(code);
}

std::size_t XMLBuffer::WriteUTF8Character(char* output, unsigned int codePoint)
{
    return QelBase::WriteUTF8(output, codePoint);
}

void XMLBuffer::AppendChunk_UTF8(const char* data, unsigned long length, bool)
{
    if (requireWellFormedness)
        AppendCheckedUTF8(data, length);
    else
        decodedText.append(data, length);
}

// A sequence cut by the end of the last chunk waits in pendingBytes and is
// completed from the front of this one before the rest is checked.
void XMLBuffer::AppendCheckedUTF8(const char* data, unsigned long length)
{
    if (heldBackFault)
        return;
    const char* p = data;
    const char* end = data + length;
    if (!pendingBytes.empty()) {
        const CompletedSequence sequence = CompletePendingSequence(data, length);
        if (sequence.length == 0) {
            if (sequence.incomplete)
                pendingBytes.insert(pendingBytes.end(), data, end);
            else
                HoldBackFault(L"Invalid UTF-8 sequence.", data, end);
            return;
        }
        if (!XMLCharacters::IsChar(sequence.codePoint)) {
            HoldBackFault(L"Invalid character.", data, end);
            return;
        }
        decodedText.append(sequence.bytes, sequence.length);
        pendingBytes.clear();
        p += sequence.taken;
    }
    AppendChecked(p, XMLCharacters::CheckText(p, end), end);
}

// [p, end) checked up to check's stop: what passed joins the text, and a
// fault at the stop waits behind it.
void XMLBuffer::AppendChecked(const char* p, const XMLCharacters::TextCheck& check, const char* end)
{
    decodedText.append(p, static_cast<std::size_t>(check.stop - p));
    switch (check.fault) {
    case XMLCharacters::NO_FAULT: break;
    case XMLCharacters::INCOMPLETE_UTF8: pendingBytes.assign(check.stop, end); break;
    case XMLCharacters::MALFORMED_UTF8: HoldBackFault(L"Invalid UTF-8 sequence.", check.stop, end); break;
    case XMLCharacters::NOT_A_CHAR: HoldBackFault(L"Invalid character.", check.stop, end); break;
    }
}

// Decoded UTF-16 and UTF-32 is well-formed UTF-8 but for the three-byte
// forms that unpaired surrogates (UTF-16) and surrogate values (UTF-32) are
// given, which the check finds along with every other character XML refuses.
void XMLBuffer::CheckDecodedText(std::size_t from)
{
    const char* begin = decodedText.data() + from;
    const char* end = decodedText.data() + decodedText.size();
    const XMLCharacters::TextCheck check = XMLCharacters::CheckText(begin, end);
    if (check.fault == XMLCharacters::NO_FAULT)
        return;
    const auto kept = static_cast<std::size_t>(check.stop - decodedText.data());
    HoldBackFault(L"Invalid character.", check.stop, end);
    decodedText.resize(kept);
}

// What follows a fault is never parsed: the bytes wait in pendingBytes so
// that the input does not count as consumed.
void XMLBuffer::HoldBackFault(const wchar_t* message, const char* from, const char* end)
{
    heldBackFault = message;
    pendingBytes.assign(from, end);
}

// Detection: the pattern of zero bytes among the first units tells the
// encoding of a document that starts with a character below U+0080.
void XMLBuffer::Detect(const char* data, unsigned long length, bool final, std::size_t needed,
                       const char* (*classify)(unsigned pattern), const wchar_t* function)
{
    if (pendingBytes.size() + length < needed) {
        pendingBytes.insert(pendingBytes.end(), data, data + length);
        if (final)
            ThrowError(std::wstring(function) + L"(): Insufficient data for character encoding detection.");
        return;
    }
    unsigned pattern = 0;
    for (std::size_t i = 0; i < needed; ++i) {
        const char byte = i < pendingBytes.size() ? pendingBytes[i] : data[i - pendingBytes.size()];
        pattern |= (byte != 0 ? 1u : 0u) << i;
    }
    const char* encoding = classify(pattern);
    const bool readDeclaration = applyDeclaredEncoding && appendChunk == &XMLBuffer::AppendChunk_Unknown;
    if (!encoding) {
        // The undecidable bytes stay pending, so any later chunk fails the same way.
        pendingBytes.insert(pendingBytes.end(), data, data + length);
        ThrowError(std::wstring(function) + L"(): Cannot determine character encoding.");
    }
    SetEncoding(encoding);
    if (readDeclaration) {
        detectedEncoding = encoding;
        appendChunk = &XMLBuffer::AppendChunk_Declaration;
    }
    std::vector<char> held;
    held.swap(pendingBytes);
    if (!held.empty())
        (this->*appendChunk)(held.data(), held.size(), final);
    (this->*appendChunk)(data, length, final);
}

// Patterns: bit i is set when byte i is not zero.
void XMLBuffer::AppendChunk_Unknown(const char* data, unsigned long length, bool final)
{
    Detect(
        data, length, final, 4,
        [](unsigned pattern) -> const char* {
            switch (pattern) {
            case 0b1111: return ENCODING_UTF8;
            case 0b0101: return ENCODING_UTF16LE;
            case 0b0001: return ENCODING_UTF32LE;
            case 0b1010: return ENCODING_UTF16BE;
            case 0b1000: return ENCODING_UTF32BE;
            default: return nullptr;
            }
        },
        L"Olvex::XMLBuffer::AppendChunk_Unknown");
}

void XMLBuffer::AppendChunk_UTF16(const char* data, unsigned long length, bool final)
{
    Detect(
        data, length, final, 2,
        [](unsigned pattern) -> const char* {
            return pattern == 0b01 ? ENCODING_UTF16LE : pattern == 0b10 ? ENCODING_UTF16BE : nullptr;
        },
        L"Olvex::XMLBuffer::AppendChunk_UTF16");
}

void XMLBuffer::AppendChunk_UTF32(const char* data, unsigned long length, bool final)
{
    Detect(
        data, length, final, 4,
        [](unsigned pattern) -> const char* {
            return pattern == 0b0001 ? ENCODING_UTF32LE : pattern == 0b1000 ? ENCODING_UTF32BE : nullptr;
        },
        L"Olvex::XMLBuffer::AppendChunk_UTF32");
}

void XMLBuffer::AppendChunk_UTF16LE(const char* data, unsigned long length, bool) { DecodeUTF16<false>(data, length); }
void XMLBuffer::AppendChunk_UTF16BE(const char* data, unsigned long length, bool) { DecodeUTF16<true>(data, length); }
void XMLBuffer::AppendChunk_UTF32LE(const char* data, unsigned long length, bool) { DecodeUTF32<false>(data, length); }
void XMLBuffer::AppendChunk_UTF32BE(const char* data, unsigned long length, bool) { DecodeUTF32<true>(data, length); }

// The bytes held from the last chunk and the new chunk are decoded as one
// run. decodeUnits writes UTF-8 for whole units at out and returns where it
// stopped; the bytes from there on stay pending for the next chunk. The run
// is decoded a slice at a time into decodeArea, which stays in the cache,
// and the text grows by what each slice gave rather than being first cleared
// for the longest possible result.
template <std::size_t unitSize, class DecodeUnits>
void XMLBuffer::Transcode(const char* data, unsigned long length, DecodeUnits decodeUnits)
{
    const bool continuing = !pendingBytes.empty();
    if (continuing)
        pendingBytes.insert(pendingBytes.end(), data, data + length);
    const auto* begin = reinterpret_cast<const unsigned char*>(continuing ? pendingBytes.data() : data);
    const unsigned char* end = begin + (continuing ? pendingBytes.size() : length);

    if (decodeArea.empty())
        decodeArea.resize(sDecodeSliceUnits * 4 + sStoreSlack);
    const std::size_t oldSize = decodedText.size();
    const unsigned char* p = begin;
    for (;;) {
        const unsigned char* sliceEnd
            = static_cast<std::size_t>(end - p) > sDecodeSliceUnits * unitSize ? p + sDecodeSliceUnits * unitSize : end;
        char* out = decodeArea.data();
        const unsigned char* stop = decodeUnits(p, sliceEnd, out);
        decodedText.append(decodeArea.data(), static_cast<std::size_t>(out - decodeArea.data()));
        // A slice stops short of its end for a refused value, which stops
        // the next one at once, or for a high surrogate at its end, which
        // the next one starts with.
        const bool stuck = stop == p;
        p = stop;
        if (sliceEnd == end || stuck)
            break;
    }

    const auto consumed = static_cast<std::size_t>(p - begin);
    if (continuing)
        pendingBytes.erase(pendingBytes.begin(), pendingBytes.begin() + static_cast<std::ptrdiff_t>(consumed));
    else
        pendingBytes.assign(data + consumed, data + length);
    if (requireWellFormedness)
        CheckDecodedText(oldSize);
}

// UTF-16: see DecodeUTF16Units. A high surrogate that is the last unit
// received waits, with any odd byte, in pendingBytes for its partner.
template <bool bigEndian> void XMLBuffer::DecodeUTF16(const char* data, unsigned long length)
{
    Transcode<2>(data, length, [](const unsigned char* p, const unsigned char* end, char*& out) {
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

// UTF-32: every value up to U+10FFFF is written as it is (surrogate values
// are single units here and keep the three-byte form); larger values are
// refused. The text before a refused value is kept and the value stays
// pending, and the refusal is raised only once the parser has read up to it
// (RaiseDeferredError), so that how the input was split into chunks changes
// neither the events delivered before the error nor the error itself.
template <bool bigEndian> void XMLBuffer::DecodeUTF32(const char* data, unsigned long length)
{
    Transcode<4>(data, length, [this](const unsigned char* p, const unsigned char* end, char*& out) {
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

// The raw bytes wait in pendingBytes until the declaration's end (or that
// there is none) has come; then all of them, the declaration included, go
// through the intake of the encoding chosen.
void XMLBuffer::AppendChunk_Declaration(const char* data, unsigned long length, bool final)
{
    pendingBytes.insert(pendingBytes.end(), data, data + length);
    const struct {
        const char* encoding;
        unsigned unitSize;
        bool bigEndian;
    } units[] = {
        {ENCODING_UTF8, 1, false},    {ENCODING_UTF16LE, 2, false}, {ENCODING_UTF16BE, 2, true},
        {ENCODING_UTF32LE, 4, false}, {ENCODING_UTF32BE, 4, true},
    };
    const auto* unit = std::find_if(std::begin(units), std::end(units),
                                    [this](const auto& entry) { return entry.encoding == detectedEncoding; });
    std::string name;
    const DeclaredEncoding::Outcome outcome = DeclaredEncoding::Find(pendingBytes.data(), pendingBytes.size(),
                                                                     unit->unitSize, unit->bigEndian, final, name);
    if (outcome == DeclaredEncoding::NEED_MORE)
        return;
    SetEncoding(detectedEncoding);
    if (outcome == DeclaredEncoding::NAME)
        UseDeclaredEncoding(name);
    std::vector<char> held;
    held.swap(pendingBytes);
    (this->*appendChunk)(held.data(), held.size(), final);
}

void XMLBuffer::UseDeclaredEncoding(const std::string& name)
{
    const DeclaredEncoding::Choice choice = DeclaredEncoding::Choose(name, detectedEncoding);
    switch (choice.kind) {
    case DeclaredEncoding::Choice::KEEP: return;
    case DeclaredEncoding::Choice::SINGLE_BYTE:
        singleByte = choice.singleByte;
        appendChunk = &XMLBuffer::AppendChunk_SingleByte;
        counter.SetInputUnits(LocationCounter::SINGLE_BYTES);
        return;
    case DeclaredEncoding::Choice::OTHER:
        if (decoderFactory)
            decoder = decoderFactory->CreateDecoder(name.c_str());
        if (decoder) {
            appendChunk = &XMLBuffer::AppendChunk_Decoder;
            counter.SetInputUnits(LocationCounter::DECODER_BYTES);
            return;
        }
        break;
    case DeclaredEncoding::Choice::CONTRADICTED: break;
    }
    ThrowError(std::wstring(L"Unsupported encoding '") + QelBase::ASCIIToWideChar(name.c_str(), true).Get() + L"'.");
}

// A byte the encoding leaves undefined stops decoding, and its fault is held
// back like a malformed UTF-8 sequence's.
void XMLBuffer::AppendChunk_SingleByte(const char* data, unsigned long length, bool)
{
    if (heldBackFault)
        return;
    const std::size_t from = decodedText.size();
    const std::size_t decoded = DecodeSingleByte(*singleByte, data, length, decodedText);
    if (requireWellFormedness)
        CheckDecodedText(from);
    if (!heldBackFault && decoded < length)
        HoldBackFault(sInvalidByte, data + decoded, data + length);
}

// The bytes not decoded yet wait in pendingBytes, which the decoder is given
// again with the next chunk in front. A virtual call per slice of characters,
// not per character.
void XMLBuffer::AppendChunk_Decoder(const char* data, unsigned long length, bool)
{
    if (heldBackFault)
        return;
    pendingBytes.insert(pendingBytes.end(), data, data + length);
    if (decoderCharacters.empty()) {
        decoderCharacters.resize(sDecoderCapacity);
        decoderLengths.resize(sDecoderCapacity);
    }
    const std::size_t from = decodedText.size();
    std::size_t p = 0;
    bool valid = true;
    while (valid && p < pendingBytes.size()) {
        const std::size_t left = pendingBytes.size() - p;
        unsigned long consumed = 0;
        unsigned long count = 0;
        valid = decoder->Decode(pendingBytes.data() + p, left, decoderCharacters.data(), decoderLengths.data(),
                                sDecoderCapacity, consumed, count);
        // What a decoder says is trusted no further than its room and input.
        count = std::min(count, sDecoderCapacity);
        consumed = std::min<unsigned long>(consumed, left);
        unsigned long characterBytes = 0;
        for (unsigned long i = 0; i < count; ++i) {
            const unsigned int codePoint = decoderCharacters[i];
            if (codePoint > 0x10FFFF) {
                valid = false;
                consumed = characterBytes;
                break;
            }
            char utf8[4];
            decodedText.append(utf8, QelBase::WriteUTF8(utf8, codePoint));
            const unsigned inputLength = std::max<unsigned>(decoderLengths[i], 1);
            characterBytes += inputLength;
            NoteDecodedCharacter(codePoint, inputLength);
        }
        if (valid && consumed > characterBytes)
            carriedInputBytes += static_cast<unsigned>(consumed - characterBytes);
        p += consumed;
        if (consumed == 0)
            break;
    }
    pendingBytes.erase(pendingBytes.begin(), pendingBytes.begin() + static_cast<std::ptrdiff_t>(p));
    if (requireWellFormedness)
        CheckDecodedText(from);
    if (!valid && !heldBackFault)
        heldBackFault = sInvalidByte;
}

// A CR or LF counts as one input byte, whatever it took, as normalization
// may turn one into the other or drop it; the rest of its bytes count with
// the next character.
void XMLBuffer::NoteDecodedCharacter(unsigned int codePoint, unsigned inputLength)
{
    if (codePoint == '\r' || codePoint == '\n') {
        carriedInputBytes += inputLength - 1;
        return;
    }
    counter.AddInputLength(inputLength + carriedInputBytes);
    carriedInputBytes = 0;
}

void XMLBuffer::RaiseDeferredError() const
{
    if (heldBackFault)
        ThrowError(heldBackFault);
    if (refusedCodePoint)
        QelBase::ThrowInvalidCodePoint(refusedCodePoint);
}

// A UTF-8 sequence, or a UTF-16 high surrogate, still waiting for the rest of
// its character; bytes that a caller's decoder left, in every mode, as they
// can only be invalid. A lone odd byte is left to the parser's own end check.
void XMLBuffer::RaiseIncompleteCharacter() const
{
    if (heldBackFault)
        return;
    if (appendChunk == &XMLBuffer::AppendChunk_Decoder && !pendingBytes.empty())
        ThrowError(sInvalidByte);
    if (!requireWellFormedness)
        return;
    if (appendChunk == &XMLBuffer::AppendChunk_UTF8 && !pendingBytes.empty())
        ThrowError(L"Invalid UTF-8 sequence.");
    if ((appendChunk == &XMLBuffer::AppendChunk_UTF16LE || appendChunk == &XMLBuffer::AppendChunk_UTF16BE)
        && pendingBytes.size() >= 2)
        ThrowError(L"Invalid character.");
}

} // namespace Olvex
