/*
 * Looks an encoding name up by binary search over gEncodingNames, which must be sorted in unsigned
 * byte order of its upper-case names, folding only ASCII a-z in the name sought.
 */
#include "Olvex/PrivateSource/EncodingNames.h"

#include <algorithm>

namespace Olvex {

namespace {

unsigned char FoldCase(char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// Orders a name as written against one of the upper-case names of the list.
int CompareFolded(const char* name, const char* upperCase)
{
    for (;; ++name, ++upperCase) {
        const unsigned char a = FoldCase(*name);
        const auto b = static_cast<unsigned char>(*upperCase);
        // Stops at the first differing byte or at the shared terminator: "UTF8" against "UTF-8"
        // meets '8' against '-' and orders after it.
        if (a != b || a == 0)
            return a < b ? -1 : a > b ? 1 : 0;
    }
}

} // namespace

FoundEncoding FindEncoding(const char* name)
{
    const EncodingName* begin = gEncodingNames;
    const EncodingName* end = gEncodingNames + gEncodingNameCount;
    const EncodingName* found = std::lower_bound(begin, end, name, [](const EncodingName& entry, const char* key) {
        return CompareFolded(key, entry.name) > 0;
    });
    if (found == end || CompareFolded(name, found->name) != 0)
        return {nullptr, nullptr};
    return {found->singleByte, found->unicode ? *found->unicode : nullptr};
}

} // namespace Olvex
