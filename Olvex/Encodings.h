#pragma once

#include "Olvex/Export.h"

namespace Olvex {

// Encoding names understood by the reader; names are compared exactly, and a
// null name means that the encoding is detected from the first bytes.
// "UTF-16" and "UTF-32" take the byte order from the first character.
extern OLVEX_API const char* ENCODING_UTF8;
extern OLVEX_API const char* ENCODING_UTF16;
extern OLVEX_API const char* ENCODING_UTF16BE;
extern OLVEX_API const char* ENCODING_UTF16LE;
extern OLVEX_API const char* ENCODING_UTF32;
extern OLVEX_API const char* ENCODING_UTF32BE;
extern OLVEX_API const char* ENCODING_UTF32LE;

} // namespace Olvex
