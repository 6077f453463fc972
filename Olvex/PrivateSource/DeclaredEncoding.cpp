#include "Olvex/PrivateSource/DeclaredEncoding.h"

#include "Olvex/Encodings.h"
#include "Olvex/PrivateSource/EncodingNames.h"
#include "Olvex/PrivateSource/XMLBuffer.h"

#include <algorithm>
#include <cstring>

namespace Olvex {

namespace DeclaredEncoding {

namespace {

// A declaration is short; bytes held past this many characters without its
// end are a malformed one (or none), which the parser reads as it comes.
constexpr std::size_t sMaximumDeclarationCharacters = 4096;

// The characters below U+0080 as they are, every other one as 0x80, which
// no name or delimiter holds.
std::string Narrow(const char* input, std::size_t length, unsigned unitSize, bool bigEndian)
{
    std::string narrow;
    const std::size_t characters = std::min(length / unitSize, sMaximumDeclarationCharacters);
    narrow.reserve(characters);
    const auto* p = reinterpret_cast<const unsigned char*>(input);
    for (std::size_t i = 0; i < characters; ++i, p += unitSize) {
        unsigned long value = 0;
        for (unsigned k = 0; k < unitSize; ++k)
            value = value << 8 | p[bigEndian ? k : unitSize - 1 - k];
        narrow += value < 0x80 ? static_cast<char>(value) : '\x80';
    }
    return narrow;
}

// The value of the first pseudo-attribute "encoding" after whitespace in
// body: S? '=' S? and a quoted value.
bool FindValue(const std::string& body, std::string& value)
{
    static const char sName[] = "encoding";
    const std::size_t nameLength = sizeof sName - 1;
    for (std::size_t at = body.find(sName); at != std::string::npos; at = body.find(sName, at + 1)) {
        if (at == 0 || !XMLBuffer::IsWhitespace(body[at - 1]))
            continue;
        const char* p = body.data() + at + nameLength;
        const char* end = body.data() + body.size();
        p = XMLBuffer::WhitespaceEnd(p, end);
        if (p == end || *p != '=')
            continue;
        p = XMLBuffer::WhitespaceEnd(p + 1, end);
        if (p == end || (*p != '"' && *p != '\''))
            continue;
        const char* close = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<std::size_t>(end - p - 1)));
        if (!close)
            continue;
        value.assign(p + 1, close);
        return true;
    }
    return false;
}

} // namespace

Outcome Find(const char* input, std::size_t length, unsigned unitSize, bool bigEndian, bool final, std::string& name)
{
    static const char sStart[] = "<?xml";
    const std::size_t startLength = sizeof sStart - 1;
    const std::string narrow = Narrow(input, length, unitSize, bigEndian);
    const std::size_t compared = std::min(narrow.size(), startLength);
    if (narrow.compare(0, compared, sStart, compared) != 0)
        return NO_NAME;
    if (narrow.size() <= startLength)
        return final ? NO_NAME : NEED_MORE;
    if (!XMLBuffer::IsWhitespace(narrow[startLength]))
        return NO_NAME;
    const std::size_t end = narrow.find("?>", startLength + 1);
    if (end == std::string::npos)
        return final || narrow.size() == sMaximumDeclarationCharacters ? NO_NAME : NEED_MORE;
    if (!FindValue(narrow.substr(startLength, end - startLength), name) || name.empty())
        return NO_NAME;
    return NAME;
}

Choice Choose(const std::string& declared, const char* detected)
{
    const FoundEncoding found = FindEncoding(declared.c_str());
    const bool detectedUTF8 = std::strcmp(detected, ENCODING_UTF8) == 0;
    if (found.singleByte)
        return {detectedUTF8 ? Choice::SINGLE_BYTE : Choice::CONTRADICTED, found.singleByte};
    if (!found.unicode)
        return {detectedUTF8 ? Choice::OTHER : Choice::CONTRADICTED, nullptr};
    // A UTF name agrees with the bytes when it is theirs, or theirs without
    // the byte order, which the bytes then give.
    const bool agrees = std::strcmp(found.unicode, detected) == 0
        || (std::strcmp(found.unicode, ENCODING_UTF16) == 0
            && (std::strcmp(detected, ENCODING_UTF16LE) == 0 || std::strcmp(detected, ENCODING_UTF16BE) == 0))
        || (std::strcmp(found.unicode, ENCODING_UTF32) == 0
            && (std::strcmp(detected, ENCODING_UTF32LE) == 0 || std::strcmp(detected, ENCODING_UTF32BE) == 0));
    return {agrees ? Choice::KEEP : Choice::CONTRADICTED, nullptr};
}

} // namespace DeclaredEncoding

} // namespace Olvex
