#pragma once

#include <cstddef>
#include <string>

namespace Olvex {

// Attribute values as XML 1.0 reports them (section 3.3.3). Literal TAB, LF,
// CR and CR LF become one space each, while the characters of character
// references stay; a value whose declared type is not CDATA then loses its
// leading and trailing spaces and keeps one of each run.
//
// The parser hands over only the literal parts of a value (and an entity's
// replacement text, whose white space counts as literal), so the character
// references between them are never touched.
namespace AttributeValueNormalizer {

// Whether data holds white space that ReplaceWhitespace changes.
bool HasWhitespaceToReplace(const char* data, std::size_t length);

// Writes data with its white space replaced at out, which may be data
// itself, and returns the length written, never more than length. A CR LF
// of the document is one line end; in an entity's text, where character
// references may have put them, each is a space of its own (pairs false).
std::size_t ReplaceWhitespace(const char* data, std::size_t length, char* out, bool pairs = true);

// ReplaceWhitespace on text[from, end) in place.
void ReplaceWhitespace(std::string& text, std::size_t from, bool pairs = true);

// Trims and collapses the spaces of a value whose type is not CDATA.
void CollapseSpaces(std::string& value);

} // namespace AttributeValueNormalizer

} // namespace Olvex
