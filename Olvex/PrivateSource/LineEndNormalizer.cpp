/*
 * Normalizes line ends in place in one pass. memchr finds each CR, memmove closes the gaps left
 * behind, each CR becomes an LF, and an LF right after it is dropped, with its decoded position
 * reported to the counter. afterCarriageReturn carries a CR that ends one call into the next,
 * whose first LF is dropped.
 */
#include "Olvex/PrivateSource/LineEndNormalizer.h"

#include "Olvex/PrivateSource/LocationCounter.h"

#include <cstring>

namespace Olvex {

void LineEndNormalizer::Normalize(std::string& text, std::size_t from, unsigned long long base,
                                  LocationCounter& counter)
{
    // With nothing new, a pending CR stays pending.
    if (from == text.size())
        return;
    char* const begin = &text[0];
    const char* const end = begin + text.size();
    const char* in = begin + from;
    if (afterCarriageReturn) {
        afterCarriageReturn = false;
        if (*in == '\n') {
            // The dropped LF stood at base + from, just after the LF that the previous call wrote.
            counter.NoteDroppedLineFeed(base + from);
            ++in;
        }
    }
    char* out = begin + from;
    // Most text has no CR: one scan finds that, and moves nothing unless an
    // LF was dropped at the start.
    for (;;) {
        const auto* carriageReturn
            = static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
        const char* runEnd = carriageReturn ? carriageReturn : end;
        const auto run = static_cast<std::size_t>(runEnd - in);
        // The ranges overlap, hence memmove; no copy is made until an LF has been dropped.
        if (out != in)
            std::memmove(out, in, run);
        out += run;
        in = runEnd;
        if (!carriageReturn)
            break;
        *out++ = '\n';
        ++in;
        if (in == end) {
            afterCarriageReturn = true;
            break;
        }
        if (*in == '\n') {
            // The position is right after the LF just written. For example, "a\r\nb" at base 0
            // becomes "a\nb", noting 2.
            counter.NoteDroppedLineFeed(base + static_cast<unsigned long long>(out - begin));
            ++in;
        }
    }
    // The text shrinks by one byte per dropped LF.
    text.resize(static_cast<std::size_t>(out - begin));
}

} // namespace Olvex
