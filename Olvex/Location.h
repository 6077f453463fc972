#pragma once

namespace Olvex {

// A place in a reader's input. line and column start at 1; a line ends at LF,
// at CR, or at CR LF taken together, and column counts characters (code
// points) from the start of the line, whatever the input's encoding. offset
// counts the input's bytes before the place, in the input's own encoding, so
// a byte-order mark that a source skipped counts too. All three are 0 before
// the first parse.
struct Location {
    unsigned long long line;
    unsigned long long column;
    unsigned long long offset;
};

} // namespace Olvex
