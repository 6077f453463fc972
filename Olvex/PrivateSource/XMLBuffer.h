#pragma once

#include "Olvex/Decoder.h"
#include "Olvex/Location.h"
#include "Olvex/PrivateSource/DelimiterSet.h"
#include "Olvex/PrivateSource/EncodingIntake.h"
#include "Olvex/PrivateSource/LineEndNormalizer.h"
#include "Olvex/PrivateSource/LocationCounter.h"
#include "Olvex/PrivateSource/XMLCharacters.h"

#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <string>

namespace Olvex {

// A place in the decoded text that the parser may need to report after the
// text there has left the buffer: the buffer works out its location before
// the text goes. position counts decoded bytes from the start of the input.
// Setting a mark is one store, as marks are set for every tag and text run.
struct HeldMark {
    unsigned long long position = 0;
    // The position that location was worked out for.
    unsigned long long resolvedPosition = ~0ull;
    Location location{};

    void Set(unsigned long long at) { position = at; }
    bool IsResolved() const { return resolvedPosition == position; }
};

// The parser's input: raw chunks go in through the intake of the current
// encoding (EncodingIntake) and come out as UTF-8 text with a read position.
// The buffer owns that text, the scans over it, the marks whose locations
// outlive their text, and the run of text that goes on over chunks.
//
// A scanning operation that needs more text than has arrived does not return:
// it jumps back through the parser's jump buffer with a suspension code, and
// the parser runs the interrupted state again once the next chunk is in. What
// the operation committed before the jump (an advanced position, bytes moved
// into the caller's accumulator) stays committed.
class XMLBuffer {
public:
    enum SuspensionCode {
        SUSPEND_PEEK = 1,
        SUSPEND_LITERAL = 2,
        SUSPEND_WHITESPACE = 3,
        SUSPEND_DELIMITER = 4,
        SUSPEND_DELIMITER_SET = 5,
    };

    // encoding may be null: the encoding is then detected from the first bytes.
    XMLBuffer(std::jmp_buf& jumpBuffer, const char* encoding);
    XMLBuffer(const XMLBuffer&) = delete;
    XMLBuffer& operator=(const XMLBuffer&) = delete;
    virtual ~XMLBuffer();

    // Appends one chunk of raw input (non-null, non-empty; or empty and
    // final while AwaitsDeclaration).
    void AppendChunk(const void* data, unsigned long length, bool final);
    // Whether raw bytes are held until the XML declaration is read.
    bool AwaitsDeclaration() const { return intake.AwaitsDeclaration(); }

    void SetEncoding(const char* encoding) { intake.SetEncoding(encoding); }
    // The decided encoding; null while it is being detected.
    const char* GetEncoding() const { return intake.GetEncoding(); }

    char PeekCharacter(std::size_t offset)
    {
        if (decodedText.size() - position <= offset)
            Suspend(SUSPEND_PEEK);
        return decodedText[position + offset];
    }

    bool MatchLiteral(const char* literal, std::size_t length)
    {
        if (decodedText.size() - position < length)
            Suspend(SUSPEND_LITERAL);
        return std::memcmp(decodedText.data() + position, literal, length) == 0;
    }

    void SkipWhitespace()
    {
        const char* begin = decodedText.data();
        const char* p = begin + position;
        const char* end = begin + decodedText.size();
        p = WhitespaceEnd(p, end);
        if (p == end) {
            position = decodedText.size();
            Suspend(SUSPEND_WHITESPACE);
        }
        position = static_cast<std::size_t>(p - begin);
    }

    void Advance(std::size_t count) { position += count; }
    // The decoded bytes not read yet, UnreadLength() of them; valid until the
    // next scanning operation.
    const char* Unread() const { return decodedText.data() + position; }
    // Decoded bytes not read yet.
    std::size_t UnreadLength() const { return decodedText.size() - position; }

    // The read position, in decoded bytes from the start of the input.
    unsigned long long Here() const { return discarded + position; }

    // Keeps mark's location known while the mark lives (at most
    // MaximumHeldMarks of them).
    void Hold(HeldMark& mark);
    Location Resolve(HeldMark& mark);
    // After all the text decoded so far.
    Location DecodedEndLocation();
    // After all the input received, including bytes not decoded yet.
    Location EndOfInputLocation();
    void SetStartOffset(unsigned long long offset) { counter.SetStartOffset(offset); }
    // An open run that gathers more than bytes goes back to the states (text
    // pieces and the maximum token size bound it); without a bound it goes
    // on until a chunk ends it.
    void BoundOpenRun(std::size_t bytes) { openRunBound = bytes; }
    // The bytes held for the input: read, unread and waiting to be decoded.
    std::size_t HeldBytes() const { return decodedText.capacity() + intake.HeldBytes(); }

    // Moves the unread bytes before the first delimiter into accumulator and
    // stops on the delimiter, which stays unread. Without a delimiter, all
    // unread bytes move and the scan suspends.
    //
    // A run of a set gathered over chunks (a run of text, which may be long)
    // goes on differently: when it suspends with something gathered, the
    // next chunk of plain UTF-8 gives its bytes before the first delimiter
    // to accumulator as it arrives, in one pass that copies them once,
    // rather than through the text. The state that runs again finds the rest
    // of its run in the text as if the chunk had been cut where the run
    // stops.
    void GetDelimitedCharacters(std::string& accumulator, const DelimiterSet& delimiters)
    {
        const char* begin = decodedText.data() + position;
        const char* end = decodedText.data() + decodedText.size();
        const char* found = delimiters.Find(begin, end);
        if (found == end)
            MoveRestAndSuspend(accumulator, SUSPEND_DELIMITER_SET,
                               delimiters.GatheredOverChunks() ? &delimiters : nullptr);
        accumulator.append(begin, static_cast<std::size_t>(found - begin));
        position += static_cast<std::size_t>(found - begin);
    }

    // Appends what is left unread to accumulator and reads past it: the
    // start of a run that goes on past the text, which a state then gathers
    // on with GetDelimitedCharacters.
    void TakeRest(std::string& accumulator);

    // Finds the unread run before the first delimiter without moving it: on
    // success run points at it in the text, where it may be changed and read
    // until the next scanning operation, and position stands on the
    // delimiter. Without a delimiter, changes nothing and returns false.
    bool FindRun(const DelimiterSet& delimiters, char*& run, std::size_t& length)
    {
        char* begin = &decodedText[0] + position;
        const char* end = decodedText.data() + decodedText.size();
        const char* found = delimiters.Find(begin, end);
        if (found == end)
            return false;
        run = begin;
        length = static_cast<std::size_t>(found - begin);
        position += length;
        return true;
    }

    // Where the ASCII name at first ends, on one of delimiters; end for
    // anything else (no name, a name beyond ASCII, a byte that no name
    // holds, the end of the text).
    static const char* AsciiNameEnd(const char* first, const char* end, const DelimiterSet& delimiters)
    {
        const char* last = XMLCharacters::SkipAsciiName(first, end);
        return last != end && last != first && delimiters.Contains(*last) ? last : end;
    }

    // As FindRun, for a run that is an ASCII name and ends at a delimiter;
    // anything else changes nothing and returns false.
    bool FindAsciiName(const DelimiterSet& delimiters, char*& run, std::size_t& length)
    {
        char* begin = &decodedText[0] + position;
        const char* end = decodedText.data() + decodedText.size();
        const char* found = AsciiNameEnd(begin, end, delimiters);
        if (found == end)
            return false;
        run = begin;
        length = static_cast<std::size_t>(found - begin);
        position += length;
        return true;
    }

    void GetDelimitedCharacters(std::string& accumulator, char delimiter)
    {
        const char* begin = decodedText.data() + position;
        const std::size_t unread = decodedText.size() - position;
        const void* found = unread ? std::memchr(begin, static_cast<unsigned char>(delimiter), unread) : nullptr;
        if (!found)
            MoveRestAndSuspend(accumulator, SUSPEND_DELIMITER, nullptr);
        const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        accumulator.append(begin, length);
        position += length;
    }

    // Writes the UTF-8 form of codePoint at output and returns its length
    // (1 to 4 bytes). Values above U+10FFFF are refused; lone surrogates are
    // written in their three-byte form.
    static std::size_t WriteUTF8Character(char* output, unsigned int codePoint);

    static bool IsWhitespace(char byte) { return byte == ' ' || byte == '\n' || byte == '\t' || byte == '\r'; }
    // The first byte of [p, end) that is not whitespace, or end.
    static const char* WhitespaceEnd(const char* p, const char* end)
    {
        while (p < end && IsWhitespace(*p))
            ++p;
        return p;
    }

    // For the parser's end-of-input check.
    bool AllInputConsumed() const { return position == decodedText.size() && intake.WaitingBytes() == 0; }

    // Raises a decoding error held back until the text before it was read.
    void RaiseDeferredError() const { intake.RaiseDeferredError(); }

    // Whether the text must be well-formed UTF-8 made of characters that XML
    // allows (default false). Text from the first fault on is held back, and
    // the fault is raised by RaiseDeferredError.
    void RequireWellFormedness(bool require) { intake.RequireWellFormedness(require); }
    // For the end of the input: raises a character that the input left
    // incomplete, when well-formedness is required or a caller's decoder
    // left it.
    void RaiseIncompleteCharacter() const { intake.RaiseIncompleteCharacter(); }

    // Whether every line end becomes one LF as the text is decoded (default
    // false); set before the first chunk.
    void NormalizeLineEnds(bool normalize) { normalizeLineEnds = normalize; }

    // Whether, when the encoding is detected, the encoding that the XML
    // declaration names decodes the input (default false), and who gives
    // decoders for names not built in (may be null; borrowed while the
    // buffer lives); set before the first chunk.
    void ApplyDeclaredEncoding(bool apply, DecoderFactory* decoders) { intake.ApplyDeclaredEncoding(apply, decoders); }
    // Whether the declared encoding was chosen, and checked, here: the
    // encoding was detected with ApplyDeclaredEncoding.
    bool ReadsDeclaredEncoding() const { return intake.ReadsDeclaredEncoding(); }

private:
    [[noreturn]] void Suspend(SuspensionCode code) { std::longjmp(jumpBuffer, code); }
    // run: the set of a run gathered over chunks, or null.
    [[noreturn]] void MoveRestAndSuspend(std::string& accumulator, SuspensionCode code, const DelimiterSet* run);
    void DiscardRead();
    void ResolveMarksBefore(unsigned long long end);
    std::size_t ContinueRun(const char* data, std::size_t length);
    // Whether the open run may go on over the next chunk without the states.
    bool OpenRunWithinBound() const { return openRun.accumulator->size() <= openRunBound; }
    bool CompleteSequenceInRun(const char*& data, unsigned long& length);

    std::size_t position;
    std::string decodedText;
    std::jmp_buf& jumpBuffer;
    bool normalizeLineEnds;
    LineEndNormalizer lineEnds;

    static constexpr std::size_t MaximumHeldMarks = 8;
    LocationCounter counter;
    // Decoded bytes that have left decodedText.
    unsigned long long discarded;
    HeldMark* heldMarks[MaximumHeldMarks];
    std::size_t heldMarkCount;

    // The run gathered over chunks that suspended, for the chunks that it
    // takes whole and the next.
    struct OpenRun {
        std::string* accumulator;
        const DelimiterSet* delimiters;
    };
    OpenRun openRun;
    // The most an open run gathers before the states see it again.
    std::size_t openRunBound;
    // After decodedText and counter, which it writes to.
    EncodingIntake intake;
};

} // namespace Olvex
