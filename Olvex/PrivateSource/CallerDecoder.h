#pragma once

#include "Olvex/Decoder.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Olvex {

class LocationCounter;

// Runs a decoder that the caller's factory gave for a declared encoding the
// library does not build in, a virtual call per slice of characters, not per
// character. Locations count input bytes as the decoder measured each
// character.
class CallerDecoder {
public:
    // Asks factory for a decoder of the encoding name; false when it has none.
    bool Create(DecoderFactory& factory, const char* name);

    struct Outcome {
        // The bytes decoded from the front of the input.
        std::size_t taken;
        // False when decoding stopped at input that the decoder refused or at
        // a value beyond Unicode.
        bool valid;
    };
    // Appends the UTF-8 of as much of [data, data + length) as the decoder
    // takes to text and tells counter the input bytes of each character; the
    // rest must come again, in front of the next chunk's bytes.
    Outcome Decode(const char* data, std::size_t length, std::string& text, LocationCounter& counter);

    std::size_t HeldBytes() const { return characters.capacity() * sizeof(unsigned int) + lengths.capacity(); }

private:
    void NoteCharacter(unsigned int codePoint, unsigned inputLength, LocationCounter& counter);

    QelBase::SmartPtrI<Decoder> decoder;
    std::vector<unsigned int> characters;
    std::vector<unsigned char> lengths;
    // Input bytes of the decoder's that count with the next character.
    unsigned carriedInputBytes = 0;
};

} // namespace Olvex
