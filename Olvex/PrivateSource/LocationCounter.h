#pragma once

#include "Olvex/Location.h"

#include <cstddef>
#include <deque>

namespace Olvex {

// Turns places in the parser's decoded text into input locations without
// following the parse character by character: lines and characters are
// counted over whole spans, once when text leaves the window (the decoded
// text still held) and otherwise only when a location is asked for.
//
// The window is the decoded UTF-8 text from the start of the held text; the
// counter knows the location of its first byte and, as a shortcut for
// requests that move forward, of the last place it was asked about.
class LocationCounter {
public:
    // How many input bytes a decoded character stands for.
    enum InputUnits {
        UTF8_BYTES,
        UTF16_UNITS, // two bytes, four for a character beyond U+FFFF
        UTF32_UNITS, // four bytes
        SINGLE_BYTES, // one byte
        // As many as a caller's decoder said (AddInputLength), but one byte
        // for a CR or an LF, which line-end normalization turns one into the
        // other or drops.
        DECODER_BYTES,
    };

    LocationCounter();

    void SetInputUnits(InputUnits units) { inputUnits = units; }
    // Bytes of input before the first decoded character (a skipped mark).
    void SetStartOffset(unsigned long long offset);

    // The location of window[index]; the bytes before it must be the text
    // that followed the last Discard.
    Location LocationAt(const char* window, std::size_t index);

    // With DECODER_BYTES: the input bytes of the next decoded character
    // other than CR and LF, in order.
    void AddInputLength(unsigned length) { inputLengths.push_back(length); }

    // The first length bytes of the window leave it.
    void Discard(const char* window, std::size_t length);

    // An input LF that line-end normalization dropped just before the
    // decoded character at position (counted from the start of the input, as
    // the window's own positions are not): it still takes its input bytes.
    void NoteDroppedLineFeed(unsigned long long position);

private:
    struct Point {
        Location location;
        // A CR just before: an LF here ends no further line.
        bool afterCarriageReturn;
        std::size_t index;
        // With DECODER_BYTES: the entry of inputLengths for the next
        // character other than CR and LF.
        std::size_t lengthIndex;
    };

    const Point& PointAt(const char* window, std::size_t index);
    void Advance(Point& point, const char* data, std::size_t length) const;
    static void AdvanceShortUTF8(Point& point, const char* data, std::size_t length);
    std::size_t DroppedLineFeedsBetween(std::size_t from, std::size_t to) const;
    unsigned LineFeedBytes() const;

    InputUnits inputUnits;
    Point start;
    Point recent;
    // The position of the window's first byte from the start of the input.
    unsigned long long windowStart;
    // Those not yet behind the window's start, in order.
    std::deque<unsigned long long> droppedLineFeeds;
    // With DECODER_BYTES, from the window's first character on.
    std::deque<unsigned> inputLengths;
};

} // namespace Olvex
