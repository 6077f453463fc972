/*
 * Reads an XML declaration's body strictly, through a Cursor whose reads either match and move on
 * or fail. Each pseudo-attribute's value is checked character by character by a lambda that is
 * given the position in the value. Read requires version first, and takes encoding and standalone
 * only after whitespace and in that order. It succeeds only when the cursor then stands at the
 * end. DeclaresStandalone looks at a single occurrence of "standalone" and no more. Names compares
 * a declared name, without regard to case, against the encoding found from the bytes.
 */
#include "Olvex/PrivateSource/XMLDeclaration.h"

#include "Olvex/Encodings.h"
#include "Olvex/PrivateSource/XMLBuffer.h"

#include <algorithm>
#include <cstring>

namespace Olvex {

namespace XMLDeclaration {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the body; every read either matches and moves on or fails.
class Cursor {
public:
    Cursor(const char* p, const char* end) : p(p), end(end) { }

    bool AtEnd() const { return p == end; }

    std::size_t SkipSpace()
    {
        const char* start = p;
        p = XMLBuffer::WhitespaceEnd(p, end);
        return static_cast<std::size_t>(p - start);
    }

    // The remaining length is compared first, so memcmp never reads past end.
    bool Literal(const char* text)
    {
        const std::size_t length = std::strlen(text);
        if (static_cast<std::size_t>(end - p) < length || std::memcmp(p, text, length) != 0)
            return false;
        p += length;
        return true;
    }

    // Does not move, so Read can see whether an optional attribute follows before committing to
    // it.
    bool LiteralAhead(const char* text) const
    {
        const std::size_t length = std::strlen(text);
        return static_cast<std::size_t>(end - p) >= length && std::memcmp(p, text, length) == 0;
    }

    // name S? '=' S? quote value quote, with the value's characters checked
    // by accept (the position in the value, the character).
    template <class Accept> bool PseudoAttribute(const char* name, std::string& value, Accept accept)
    {
        if (!Literal(name))
            return false;
        SkipSpace();
        if (!Literal("="))
            return false;
        SkipSpace();
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        value.clear();
        for (; p < end && *p != quote; ++p) {
            if (!accept(value.size(), *p))
                return false;
            value += *p;
        }
        // A value that runs to end without its closing quote fails.
        if (p == end)
            return false;
        ++p;
        return true;
    }

private:
    const char* p;
    const char* end;
};

// Only text is folded to uppercase, so other must already be uppercase; "utf-8" matches "UTF-8".
bool EqualsIgnoringCase(const std::string& text, const char* other)
{
    if (text.size() != std::strlen(other))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != other[i])
            return false;
    }
    return true;
}

} // namespace

bool Read(const char* body, std::size_t length, std::string& encoding)
{
    Cursor cursor(body, body + length);
    std::string value;
    encoding.clear();
    cursor.SkipSpace();
    // VersionNum: "1." and digits.
    if (!cursor.PseudoAttribute("version", value,
                                [](std::size_t at, char c) {
                                    // Position 0 must be '1' and position 1 '.', then only digits;
                                    // the size check then refuses "1." while "1.0" passes.
                                    return at == 0 ? c == '1' : at == 1 ? c == '.' : IsDigit(c);
                                })
        || value.size() < 3)
        return false;
    // The count matters: encoding and standalone must follow whitespace, so with 0 here nothing
    // more is taken and AtEnd fails.
    std::size_t space = cursor.SkipSpace();
    if (space && cursor.LiteralAhead("encoding")) {
        // EncName: a letter, then letters, digits, '.', '_' and '-'.
        if (!cursor.PseudoAttribute("encoding", encoding,
                                    [](std::size_t at, char c) {
                                        // Digits, '.', '_' and '-' need at > 0, so the name must
                                        // start with a letter; the empty check refuses
                                        // encoding="".
                                        return IsLetter(c)
                                            || (at > 0 && (IsDigit(c) || c == '.' || c == '_' || c == '-'));
                                    })
            || encoding.empty())
            return false;
        space = cursor.SkipSpace();
    }
    if (space && cursor.LiteralAhead("standalone")) {
        // Letters only, then exactly "yes" or "no".
        if (!cursor.PseudoAttribute("standalone", value, [](std::size_t, char c) { return IsLetter(c); })
            || (value != "yes" && value != "no"))
            return false;
        cursor.SkipSpace();
    }
    return cursor.AtEnd();
}

bool DeclaresStandalone(const char* body, std::size_t length)
{
    static const char sName[] = "standalone";
    const char* const end = body + length;
    // Only the first occurrence is read; if PseudoAttribute fails there, the result is false
    // without searching further.
    const char* p = std::search(body, end, sName, sName + sizeof(sName) - 1);
    if (p == end)
        return false;
    Cursor cursor(p, end);
    std::string value;
    return cursor.PseudoAttribute(sName, value, [](std::size_t, char c) { return IsLetter(c); }) && value == "yes";
}

bool Names(const std::string& declared, const char* actual)
{
    if (std::strcmp(actual, ENCODING_UTF8) == 0)
        return EqualsIgnoringCase(declared, "UTF-8");
    if (std::strcmp(actual, ENCODING_UTF16LE) == 0 || std::strcmp(actual, ENCODING_UTF16BE) == 0)
        return EqualsIgnoringCase(declared, "UTF-16") || EqualsIgnoringCase(declared, actual);
    if (std::strcmp(actual, ENCODING_UTF32LE) == 0 || std::strcmp(actual, ENCODING_UTF32BE) == 0)
        return EqualsIgnoringCase(declared, "UTF-32") || EqualsIgnoringCase(declared, actual);
    return false;
}

} // namespace XMLDeclaration

} // namespace Olvex
