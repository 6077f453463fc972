#pragma once

#include <cstddef>
#include <string>

namespace Olvex {

// The strict reading of an XML declaration.
namespace XMLDeclaration {

// Checks the declaration's body: what follows "<?xml" and one whitespace
// character, up to "?>". It must hold version, then optionally encoding,
// then optionally standalone, each after whitespace, in that order and
// nothing else. On success, encoding holds the declared name (empty when
// there is none).
bool Read(const char* body, std::size_t length, std::string& encoding);

// Whether a declaration's body, checked or not, says standalone="yes".
bool DeclaresStandalone(const char* body, std::size_t length);

// Whether a declared encoding name, compared without regard to case, names
// the encoding that the input's bytes showed (one of the ENCODING_ names):
// "UTF-16" and "UTF-32" name either byte order.
bool Names(const std::string& declared, const char* actual);

} // namespace XMLDeclaration

} // namespace Olvex
