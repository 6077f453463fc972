#pragma once

#include <cstddef>
#include <string>

namespace Olvex {

class LocationCounter;

// Turns every line end of the input into one LF as the text is decoded, as
// XML asks of a processor before it parses: CR LF and a CR alone both become
// LF. Working on the decoded text, before any state reads it, it reaches text,
// CDATA, values, comments, processing instructions and the document type
// alike, while a character reference, decoded later, still gives a CR.
//
// A CR becomes an LF where it stands and the LF after it is dropped, so the
// text before a line end keeps its places; the counter is told of each
// dropped LF, so that offsets still count input bytes.
class LineEndNormalizer {
public:
    // Normalizes text[from, end) in place, where text[0] is decoded position
    // base, and shortens text by the LFs dropped. A CR at the end waits for
    // the next call, whose first LF it takes.
    void Normalize(std::string& text, std::size_t from, unsigned long long base, LocationCounter& counter);

private:
    // The last character normalized was a CR, now an LF.
    bool afterCarriageReturn = false;
};

} // namespace Olvex
