/*
 * Replaces TAB, LF and CR in an attribute value with spaces, and trims and collapses the spaces of
 * a value that is not CDATA; each works in place, since its writing never runs ahead of its
 * reading.
 */
#include "Olvex/PrivateSource/AttributeValueNormalizer.h"

#include <algorithm>

namespace Olvex {

namespace AttributeValueNormalizer {

namespace {

bool IsReplaced(char c) { return c == '\t' || c == '\n' || c == '\r'; }

bool HasWhitespaceToReplace(const char* data, std::size_t length)
{
    return std::find_if(data, data + length, IsReplaced) != data + length;
}

} // namespace

std::size_t ReplaceWhitespace(const char* data, std::size_t length, char* out, bool pairs)
{
    char* const start = out;
    const char* const end = data + length;
    for (const char* p = data; p < end; ++p) {
        const char c = *p;
        if (!IsReplaced(c)) {
            *out++ = c;
            continue;
        }
        *out++ = ' ';
        // With pairs, CR LF gives one space: "a\r\nb" becomes "a b", or "a  b" without pairs.
        if (pairs && c == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
    }
    return static_cast<std::size_t>(out - start);
}

void ReplaceWhitespace(std::string& text, std::size_t from, bool pairs)
{
    if (from >= text.size() || !HasWhitespaceToReplace(text.data() + from, text.size() - from))
        return;
    char* const data = &text[0] + from;
    text.resize(from + ReplaceWhitespace(data, text.size() - from, data, pairs));
}

void CollapseSpaces(std::string& value)
{
    std::size_t out = 0;
    bool pendingSpace = false;
    for (const char c : value) {
        if (c == ' ') {
            // A leading space sets nothing pending, and trailing ones stay pending and are never
            // written: " a  b " becomes "a b".
            pendingSpace = out > 0;
            continue;
        }
        if (pendingSpace)
            value[out++] = ' ';
        pendingSpace = false;
        value[out++] = c;
    }
    value.resize(out);
}

} // namespace AttributeValueNormalizer

} // namespace Olvex
