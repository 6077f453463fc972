// Starts the library and shows the conversions that character references go
// through: hexadecimal digits to a code point, and the code point to UTF-8.
#include "Olvex/Olvex.h"

#include <cstdio>

int main()
{
    Olvex::Initializer initializer;
    const char* references[] = {"41", "20AC", "1F600", "D800"};
    for (const char* digits : references) {
        try {
            const wchar_t character[] = {static_cast<wchar_t>(QelBase::HexToUnsignedInt(digits, false)), 0};
            QelBase::ReturnString utf8 = QelBase::WideCharToUTF8(character, false);
            std::printf("&#x%s; is %lu byte(s) of UTF-8: %s\n", digits, utf8.GetLength(), utf8.Get());
        } catch (const QelBase::Message& error) {
            std::printf("&#x%s; is refused: %ls\n", digits, error.GetMessage());
        }
    }
    return 0;
}
