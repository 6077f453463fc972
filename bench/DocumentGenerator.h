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

// The shape of the multi-byte text document in ISO-8859-1, as its
// declaration says, of about minimumBytes: words with letters beyond ASCII
// that take one byte each here (two in UTF-8).
std::string GenerateLatin1TextDocument(std::size_t minimumBytes);

// A UTF-8 document of at least minimumBytes laid out like articles: a title
// and a byline, then paragraphs of ASCII prose with ordinary punctuation, each
// one text run of a few hundred to about two thousand bytes, under a heading
// now and then.
std::string GenerateParagraphDocument(std::size_t minimumBytes);

// A UTF-8 document of at least minimumBytes made of small empty elements,
// each with six to twelve short attributes, a few with references in their
// values.
std::string GenerateAttributeDocument(std::size_t minimumBytes);

// A UTF-8 document of at least minimumBytes made of element chains nested
// depth levels deep, each level with an attribute and a few words of text.
std::string GenerateDeepDocument(std::size_t minimumBytes, int depth);

// A UTF-8 document of at least minimumBytes whose text is dense with
// predefined and numeric character references, alternating with CDATA
// sections.
std::string GenerateReferenceDocument(std::size_t minimumBytes);

// An Atom-like feed of at least minimumBytes read with namespaces: a default
// namespace and four prefixes used on elements and attributes, with a
// declaration of its own on every tenth entry.
std::string GenerateNamespaceDocument(std::size_t minimumBytes);

// The mixed document of GenerateDocument, of at least minimumBytes / 2 bytes
// of UTF-8, with a declaration naming UTF-16: the text of a UTF-16 document
// of at least minimumBytes.
std::string GenerateUTF16Text(std::size_t minimumBytes);

// The UTF-8 of ISO-8859-1 text.
std::string Latin1ToUTF8(const std::string& latin1);

// The UTF-16LE bytes (without a byte-order mark) of valid UTF-8 text.
std::string ToUTF16LE(const std::string& utf8);

// The wide string of valid UTF-8 text: one wchar_t per UTF-32 code unit
// with a 4-byte wchar_t, UTF-16 with a 2-byte one.
std::wstring ToWide(const std::string& utf8);

// A document of the same shape streamed to a file in pieces, for inputs far
// larger than memory should hold. Small tokens dominate.
void GenerateDocumentFile(const std::string& path, unsigned long long minimumBytes);

} // namespace OlvexBench
