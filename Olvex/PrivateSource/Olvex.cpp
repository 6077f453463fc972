#include "Olvex/Encodings.h"
#include "Olvex/Version.h"

namespace Olvex {

const char* ENCODING_UTF8 = "UTF-8";
const char* ENCODING_UTF16 = "UTF-16";
const char* ENCODING_UTF16BE = "UTF-16BE";
const char* ENCODING_UTF16LE = "UTF-16LE";
const char* ENCODING_UTF32 = "UTF-32";
const char* ENCODING_UTF32BE = "UTF-32BE";
const char* ENCODING_UTF32LE = "UTF-32LE";

// Compiled into the library, so that it reports the headers it was built
// with rather than those of the caller.
const char* GetVersion() noexcept { return OLVEX_VERSION_STRING; }

} // namespace Olvex
