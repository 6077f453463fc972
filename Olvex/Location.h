#pragma once

/// \file
/// A place in a reader's input.

namespace Olvex {

/// A place in a reader's input, as Reader::GetLocation reports it. All three
/// fields are 0 before the first parse.
struct Location {
    /// The line, from 1. A line ends at LF, at CR, or at CR LF taken together.
    unsigned long long line;
    /// The column, from 1: characters (code points) from the start of the
    /// line, whatever the input's encoding.
    unsigned long long column;
    /// The input's bytes before the place, in the input's own encoding, so a
    /// byte-order mark that a source skipped counts too.
    unsigned long long offset;
};

} // namespace Olvex
