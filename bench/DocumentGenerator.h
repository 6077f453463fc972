#pragma once

#include <cstddef>
#include <string>

namespace OlvexBench {

// A deterministic UTF-8 document of at least minimumBytes: nested records with
// attributes, text runs, predefined and numeric references, comments and
// CDATA sections, indented like typical data files.
std::string GenerateDocument(std::size_t minimumBytes);

// A UTF-8 document of at least minimumBytes made mostly of long text runs in
// lines of about 80 characters: ASCII words, or with multiByte words of two-
// and three-byte characters.
std::string GenerateTextDocument(std::size_t minimumBytes, bool multiByte);

// A document of the same shape streamed to a file in pieces, for inputs far
// larger than memory should hold. Small tokens dominate.
void GenerateDocumentFile(const std::string& path, unsigned long long minimumBytes);

} // namespace OlvexBench
