// The buffer proper: the decoded text with its read position, the scans that
// may suspend, the marks whose locations outlive their text, and the run of
// text that goes on over chunks straight from the input. The raw input comes
// in through the EncodingIntake.

#include "Olvex/PrivateSource/XMLBuffer.h"

#include "Qel/QelBase.h"

#include <algorithm>
#include <string>

#if defined(__x86_64__) && defined(__GNUC__)
# include <immintrin.h>
# define OLVEX_FIND_WITH_AVX2 1
#endif

namespace Olvex {

namespace {

#if defined(OLVEX_FIND_WITH_AVX2)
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
#if defined(OLVEX_FIND_WITH_AVX2)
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
    : position(0), jumpBuffer(jumpBuffer), normalizeLineEnds(false), discarded(0), heldMarks(), heldMarkCount(0),
      openRun(), openRunBound(static_cast<std::size_t>(-1)), intake(decodedText, counter)
{
    if (encoding)
        intake.SetEncoding(encoding);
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
        if (intake.ReadsUTF8() && !normalizeLineEnds && decodedText.empty()) {
            if (!intake.ChecksText()) {
                const std::size_t taken = ContinueRun(bytes, length);
                if (taken == length && OpenRunWithinBound())
                    return;
                bytes += taken;
                length -= static_cast<unsigned long>(taken);
            } else if (!intake.HoldsFault() && CompleteSequenceInRun(bytes, length)) {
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
                    intake.HoldCutSequence(check.stop, bytes + length);
                    return;
                }
                openRun = {};
                intake.AppendChecked(bytes + taken, check, bytes + length);
                return;
            }
        }
        openRun = {};
    }
    if (!normalizeLineEnds) {
        intake.Append(bytes, length, final);
        return;
    }
    const std::size_t from = decodedText.size();
    intake.Append(bytes, length, final);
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
    EncodingIntake::CompletedSequence sequence;
    if (!intake.TakeCutCharacter(data, length, sequence))
        return false;
    if (sequence.length == 0)
        return true;
    ResolveMarksBefore(discarded + sequence.length);
    counter.Discard(sequence.bytes, sequence.length);
    discarded += sequence.length;
    openRun.accumulator->append(sequence.bytes, sequence.length);
    return true;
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
    location.offset += intake.WaitingBytes();
    return location;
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

// Out of line: a run that goes on past the text is rare, and the whole-token
// reader that calls this stays small enough to be inlined.
void XMLBuffer::TakeRest(std::string& accumulator)
{
    accumulator.append(decodedText, position, std::string::npos);
    position = decodedText.size();
}

} // namespace Olvex
