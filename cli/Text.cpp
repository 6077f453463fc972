#include "Text.h"

#include "Qel/QelBase.h"

namespace OlvexTool {

std::wstring Widen(const std::string& utf8)
{
    std::wstring wide;
    wide.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char first = *p++;
        if (first < 0x80) {
            wide += static_cast<wchar_t>(first);
            continue;
        }
        const int extra = first >= 0xF0 && first < 0xF5 ? 3 : first >= 0xE0 ? 2 : first >= 0xC2 ? 1 : -1;
        unsigned long value = extra > 0 ? first & (0x3Fu >> extra) : 0;
        int taken = 0;
        while (extra > 0 && taken < extra && p < end && (*p & 0xC0) == 0x80) {
            value = (value << 6) | (*p++ & 0x3Fu);
            ++taken;
        }
        const bool overlong = (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000);
        const bool valid
            = extra > 0 && taken == extra && !overlong && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        wide += valid ? static_cast<wchar_t>(value) : L'\uFFFD';
    }
    return wide;
}

std::string Narrow(const wchar_t* wide)
{
    const QelBase::ReturnString utf8 = QelBase::WideCharToUTF8(wide, true);
    return std::string(utf8.Get(), utf8.GetLength());
}

} // namespace OlvexTool
