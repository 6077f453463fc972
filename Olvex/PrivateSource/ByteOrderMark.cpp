/*
 * Matches the start of an input against the known byte-order marks, longer marks before their
 * shorter prefixes, and returns the encoding and the mark's length, or null and 0.
 */
#include "Olvex/PrivateSource/ByteOrderMark.h"

#include "Olvex/Encodings.h"

#include <cstring>

namespace Olvex {

ByteOrderMark FindByteOrderMark(const void* bytes, std::size_t length)
{
    struct Mark {
        const char* bytes;
        std::size_t length;
        const char* const* encoding;
    };
    // Order matters: the UTF-32 marks start with the UTF-16 ones.
    static const Mark marks[] = {
        {"\xEF\xBB\xBF", 3, &ENCODING_UTF8},        {"\x00\x00\xFE\xFF", 4, &ENCODING_UTF32BE},
        {"\xFF\xFE\x00\x00", 4, &ENCODING_UTF32LE}, {"\xFE\xFF", 2, &ENCODING_UTF16BE},
        {"\xFF\xFE", 2, &ENCODING_UTF16LE},
    };
    // An input shorter than a mark cannot match it: the two bytes FF FE alone give UTF-16LE.
    for (const Mark& mark : marks) {
        if (length >= mark.length && std::memcmp(bytes, mark.bytes, mark.length) == 0)
            return {*mark.encoding, mark.length};
    }
    return {nullptr, 0};
}

} // namespace Olvex
