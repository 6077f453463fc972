// The one whole-token scan that stays out of line: writing a character
// reference's code point as UTF-8, which few tokens need and which the inline
// scans in WholeTokenScans.h call.

#include "Olvex/PrivateSource/WholeTokenScans.h"

#include "Qel/QelBase.h"

namespace Olvex {

namespace WholeTokenScans {

// noinline holds under link-time optimization too.
[[gnu::noinline]] std::size_t WriteCodePoint(char* out, unsigned int codePoint)
{
    return QelBase::WriteUTF8(out, codePoint);
}

} // namespace WholeTokenScans

} // namespace Olvex
