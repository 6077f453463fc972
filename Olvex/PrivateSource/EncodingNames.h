#pragma once

#include "Olvex/PrivateSource/EncodingTables.h"

namespace Olvex {

// What an encoding name stands for: a built-in single-byte encoding, one of
// the library's UTF encodings, or (both null) nothing known.
struct FoundEncoding {
    const SingleByteEncoding* singleByte;
    // One of the ENCODING_ constants of Olvex/Encodings.h.
    const char* unicode;
};

// Looks name up among the names and aliases of the built-in encodings,
// without regard to ASCII case and with nothing else loosened (no trimming,
// "-" and "_" not interchangeable). The names are those of glibc's charmaps
// and iconv aliases, which carry IANA's ("latin1", "l1", "ISO_8859-1",
// "cp1252", "windows-1252", "ANSI_X3.4-1968", "koi8-r", ...), and the UTF
// ones, which give the library's ENCODING_ constants:
//   UTF-8, UTF8, ISO-10646/UTF-8              ENCODING_UTF8
//   UTF-16, UTF16, UCS-2, ISO-10646-UCS-2     ENCODING_UTF16
//   UTF-16LE, UTF16LE (BE alike)              ENCODING_UTF16LE (BE)
//   UTF-32, UTF32, UCS-4, ISO-10646-UCS-4     ENCODING_UTF32
//   UTF-32LE, UTF32LE (BE alike)              ENCODING_UTF32LE (BE)
// UCS-2 is UTF-16 without surrogate pairs and UCS-4 holds nothing beyond
// UTF-32 that XML allows, so the UTF decoders read them; the byte order of
// each comes from the first character, as for UTF-16 and UTF-32.
FoundEncoding FindEncoding(const char* name);

} // namespace Olvex
