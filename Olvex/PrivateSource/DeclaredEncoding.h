#pragma once

#include "Olvex/PrivateSource/EncodingTables.h"

#include <cstddef>
#include <string>

namespace Olvex {

// Reads the encoding that an XML declaration names from the raw bytes at the
// start of the input, before anything is decoded, and tells what it means
// for the encoding that the first bytes showed.
namespace DeclaredEncoding {

enum Outcome {
    // The bytes so far may begin a declaration that has not ended yet.
    NEED_MORE,
    // No declaration, or one without an encoding: the first bytes decide.
    NO_NAME,
    // name holds the declared encoding.
    NAME,
};

// Looks at the input's first bytes, read as characters of unitSize bytes (1,
// 2 or 4) in the byte order given: a declaration is "<?xml" and whitespace,
// up to the first "?>". Its encoding pseudo-attribute is found as a lenient
// reading would, so that a malformed declaration is left to the parser.
// final: no more bytes follow.
Outcome Find(const char* input, std::size_t length, unsigned unitSize, bool bigEndian, bool final, std::string& name);

struct Choice {
    enum Kind {
        // The encoding that the bytes showed stays.
        KEEP,
        // singleByte decodes the input.
        SINGLE_BYTE,
        // A name not built in, for a decoder of the caller's.
        OTHER,
        // A name that the bytes contradict: a single-byte or other encoding
        // in UTF-16 or UTF-32 bytes, or a UTF encoding of another width or
        // byte order.
        CONTRADICTED,
    };
    Kind kind;
    const SingleByteEncoding* singleByte;
};

// What declared means for the input, whose first bytes showed detected (one
// of the ENCODING_ constants with a byte order).
Choice Choose(const std::string& declared, const char* detected);

} // namespace DeclaredEncoding

} // namespace Olvex
