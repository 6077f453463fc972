// Where a run of character data is cut into pieces (see TextPieces.h).

#include "Olvex/PrivateSource/TextPieces.h"

namespace Olvex {

// A piece ends before a byte that starts a character, at most size bytes
// in; a first character longer than that goes out whole. Text that is not
// UTF-8 is cut where it has to be.
std::size_t TextPieces::PieceLength(const char* data, std::size_t length) const
{
    if (length <= size)
        return length;
    const auto startsCharacter
        = [data](std::size_t at) { return (static_cast<unsigned char>(data[at]) & 0xC0) != 0x80; };
    std::size_t cut = size;
    while (cut > 0 && size - cut < 3 && !startsCharacter(cut))
        --cut;
    if (cut > 0 && startsCharacter(cut))
        return cut;
    for (cut = size; cut < length && cut - size < 3 && !startsCharacter(cut);)
        ++cut;
    return cut;
}

} // namespace Olvex
