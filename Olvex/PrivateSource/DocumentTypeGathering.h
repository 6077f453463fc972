#pragma once

#include "Olvex/PrivateSource/XMLBuffer.h"

#include <cstddef>
#include <string>

namespace Olvex {

// The gathering of a document type declaration's text, from after
// "<!DOCTYPE" to before its ">", which may come over any number of chunks.
// Its end is found by following the parts that may hold a ">" or "]" of
// their own: quoted literals, comments and processing instructions. It owns
// where in those parts the gathering is; the parser calls it from the state
// that reads the declaration, with its buffer and the text to gather into,
// and reads the declaration once it is whole.
//
// It reads the buffer as the parser's states do: when input runs out the
// buffer jumps back to the parser, and the next call takes up exactly where
// this one stopped, as each character's part is decided before the
// character is consumed. It keeps nothing in locals across a read.
class DocumentTypeGathering {
public:
    enum class Outcome : unsigned char {
        // The ">" is read, and text holds the declaration.
        WHOLE,
        // text holds more than maximumSize bytes.
        TOO_LONG,
    };

    // Before the first call for a declaration.
    void Start() { context = OUTSIDE_SUBSET; }
    Outcome Gather(XMLBuffer& buffer, std::string& text, std::size_t maximumSize);

private:
    // The parts of a declaration whose text may hold its end.
    enum Context : unsigned char {
        OUTSIDE_SUBSET,
        SUBSET,
        MARKUP_DECLARATION,
        LITERAL,
        COMMENT,
        PROCESSING_INSTRUCTION,
    };

    unsigned char context = OUTSIDE_SUBSET;
    unsigned char contextAfterLiteral = OUTSIDE_SUBSET;
    char quote = '"';
};

} // namespace Olvex
