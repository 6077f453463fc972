// The run of a caller's decoder over the input: its characters written as
// UTF-8 and the input bytes of each told to the location counter.

#include "Olvex/PrivateSource/CallerDecoder.h"

#include "Olvex/PrivateSource/LocationCounter.h"
#include "Qel/QelBase.h"

#include <algorithm>

namespace Olvex {

namespace {

// Characters that a caller's decoder gives at a time.
constexpr unsigned long sDecoderCapacity = 4096;

} // namespace

bool CallerDecoder::Create(DecoderFactory& factory, const char* name)
{
    decoder = factory.CreateDecoder(name);
    return static_cast<bool>(decoder);
}

CallerDecoder::Outcome CallerDecoder::Decode(const char* data, std::size_t length, std::string& text,
                                             LocationCounter& counter)
{
    if (characters.empty()) {
        characters.resize(sDecoderCapacity);
        lengths.resize(sDecoderCapacity);
    }
    std::size_t p = 0;
    bool valid = true;
    while (valid && p < length) {
        const std::size_t left = length - p;
        unsigned long consumed = 0;
        unsigned long count = 0;
        valid = decoder->Decode(data + p, left, characters.data(), lengths.data(), sDecoderCapacity, consumed, count);
        // What a decoder says is trusted no further than its room and input.
        count = std::min(count, sDecoderCapacity);
        consumed = std::min<unsigned long>(consumed, left);
        unsigned long characterBytes = 0;
        for (unsigned long i = 0; i < count; ++i) {
            const unsigned int codePoint = characters[i];
            if (codePoint > 0x10FFFF) {
                valid = false;
                consumed = characterBytes;
                break;
            }
            char utf8[4];
            text.append(utf8, QelBase::WriteUTF8(utf8, codePoint));
            const unsigned inputLength = std::max<unsigned>(lengths[i], 1);
            characterBytes += inputLength;
            NoteCharacter(codePoint, inputLength, counter);
        }
        if (valid && consumed > characterBytes)
            carriedInputBytes += static_cast<unsigned>(consumed - characterBytes);
        p += consumed;
        if (consumed == 0)
            break;
    }
    return {p, valid};
}

// A CR or LF counts as one input byte, whatever it took, as normalization
// may turn one into the other or drop it; the rest of its bytes count with
// the next character.
void CallerDecoder::NoteCharacter(unsigned int codePoint, unsigned inputLength, LocationCounter& counter)
{
    if (codePoint == '\r' || codePoint == '\n') {
        carriedInputBytes += inputLength - 1;
        return;
    }
    counter.AddInputLength(inputLength + carriedInputBytes);
    carriedInputBytes = 0;
}

} // namespace Olvex
