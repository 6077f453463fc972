#pragma once

#include "Olvex/Export.h"

/// \file
/// The encoding names that sources report to readers (Source::GetEncoding).
/// Names are compared as strings, case included; any other name makes Parse
/// throw "Unknown encoding 'NAME'.". A null name means that the encoding is
/// detected from the first four bytes, which must then hold a first character
/// below U+0080 (as "<" and whitespace are).

namespace Olvex {

/// "UTF-8".
extern OLVEX_API const char* ENCODING_UTF8;
/// "UTF-16": the byte order is taken from the first character, which must be
/// below U+0080; a byte-order mark is not accepted here.
extern OLVEX_API const char* ENCODING_UTF16;
/// "UTF-16BE": UTF-16, most significant byte first.
extern OLVEX_API const char* ENCODING_UTF16BE;
/// "UTF-16LE": UTF-16, least significant byte first.
extern OLVEX_API const char* ENCODING_UTF16LE;
/// "UTF-32": the byte order is taken from the first character, as for
/// ENCODING_UTF16.
extern OLVEX_API const char* ENCODING_UTF32;
/// "UTF-32BE": UTF-32, most significant byte first.
extern OLVEX_API const char* ENCODING_UTF32BE;
/// "UTF-32LE": UTF-32, least significant byte first.
extern OLVEX_API const char* ENCODING_UTF32LE;

} // namespace Olvex
