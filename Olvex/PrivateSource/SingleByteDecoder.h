#pragma once

#include "Olvex/PrivateSource/EncodingTables.h"

#include <cstddef>
#include <string>

namespace Olvex {

// Appends the UTF-8 form of the bytes [data, data + length) of encoding to
// text, up to the first byte that the encoding leaves undefined. Returns how
// many bytes were decoded: length, or the offset of that byte. A character
// is always one byte, so chunks of input can be decoded one after the other
// with nothing carried between them.
std::size_t DecodeSingleByte(const SingleByteEncoding& encoding, const char* data, std::size_t length,
                             std::string& text);

} // namespace Olvex
