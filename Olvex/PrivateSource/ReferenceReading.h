#pragma once

#include "Olvex/PrivateSource/XMLBuffer.h"

#include <cstddef>
#include <string>

namespace Olvex {

// The reading of a reference that the parser's states take up after its
// "&", when the fast paths left it to them: a predefined entity matched in
// the buffer, the digits of a character reference or the name of an entity
// gathered over chunks, and a character reference's conversion to UTF-8. It
// owns what has been gathered of the reference; the parser calls it with
// its buffer and the options that concern it, and itself decides what the
// reference means: its expansion, the states it moves to and where an
// error is located.
//
// It reads the buffer as the states do: when input runs out, the buffer
// jumps back to the parser and the state calls again with more.
class ReferenceReading {
public:
    ReferenceReading() { gathered.reserve(30); }

    // A predefined entity's name and ";" at the read position: moves past
    // them and gives the character it stands for. characterwise: compared a
    // character at a time, so that a reference at the end of an entity's
    // text is never waited on for characters that cannot come.
    bool ReadPredefined(XMLBuffer& buffer, bool characterwise, char& replacement);

    // Gathers the reference up to delimiter, which stays unread; false once
    // it is longer than maximumSize.
    template <class Delimiter> bool Gather(XMLBuffer& buffer, const Delimiter& delimiter, std::size_t maximumSize)
    {
        if (gathered.size() > maximumSize)
            return false;
        buffer.GetDelimitedCharacters(gathered, delimiter);
        return gathered.size() <= maximumSize;
    }
    // The entity name gathered.
    const std::string& Name() const { return gathered; }
    void Clear() { gathered.clear(); }

    // Appends the character whose digits were gathered to text, as UTF-8,
    // and forgets them; throws for digits that do not convert and, checking
    // characters, for a character that XML does not allow. Kept out of the
    // states: the converted string needs destruction, so it must not be
    // alive in a frame that a suspension could jump over.
    void AppendCharacter(bool hexadecimal, bool checkCharacter, std::string& text);

    std::size_t HeldBytes() const { return gathered.capacity(); }

private:
    bool Match(XMLBuffer& buffer, bool characterwise, const char* name, std::size_t length);
    const char* Digits();

    std::string gathered;
};

} // namespace Olvex
