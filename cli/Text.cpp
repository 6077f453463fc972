/*
 * Converts between UTF-8 and wide strings: Widen decodes by hand so that it can refuse a bad byte,
 * and Narrow hands the work to the framework's WideCharToUTF8.
 */
#include "Text.h"

#include "Qel/QelBase.h"

namespace OlvexTool {

bool Widen(const std::string& utf8, std::wstring& wide)
{
    wide.clear();
    wide.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char first = *p++;
        if (first < 0x80) {
            wide += static_cast<wchar_t>(first);
            continue;
        }
        // F0 to F4 take three continuation bytes, E0 to EF two and C2 to DF one; 80 to C1 take
        // none and fail.
        const int extra = first >= 0xF0 && first < 0xF5 ? 3 : first >= 0xE0 ? 2 : first >= 0xC2 ? 1 : 0;
        if (extra == 0 || end - p < extra)
            return false;
        // The mask keeps only the lead byte's payload bits: for E2, with two extra bytes, 0x3F >>
        // 2 is 0x0F, which leaves 2.
        unsigned long value = first & (0x3Fu >> extra);
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*p & 0x3Fu);
        }
        // Two-byte forms need no overlong test, as C0 and C1 were refused; E0 80 80 decodes to 0
        // and fails here.
        const bool overlong = (extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000);
        if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        wide += static_cast<wchar_t>(value);
    }
    return true;
}

std::string Narrow(const wchar_t* wide)
{
    const QelBase::ReturnString utf8 = QelBase::WideCharToUTF8(wide, true);
    return std::string(utf8.Get(), utf8.GetLength());
}

} // namespace OlvexTool
