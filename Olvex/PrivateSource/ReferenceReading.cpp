// The reading of references in the parser's states (see ReferenceReading.h):
// predefined entities matched where they lie, character references gathered
// and converted. Expanding an entity is the parser's, with its document type.

#include "Olvex/PrivateSource/ReferenceReading.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/XMLCharacters.h"
#include "Qel/QelBase.h"

namespace Olvex {

bool ReferenceReading::ReadPredefined(XMLBuffer& buffer, bool characterwise, char& replacement)
{
    const char first = buffer.PeekCharacter(0);
    std::size_t length;
    if (first == 'q' && Match(buffer, characterwise, "quot;", 5)) {
        replacement = '"';
        length = 5;
    } else if (first == 'l' && buffer.PeekCharacter(1) == 't' && buffer.PeekCharacter(2) == ';') {
        replacement = '<';
        length = 3;
    } else if (first == 'g' && buffer.PeekCharacter(1) == 't' && buffer.PeekCharacter(2) == ';') {
        replacement = '>';
        length = 3;
    } else if (Match(buffer, characterwise, "apos;", 5)) {
        replacement = '\'';
        length = 5;
    } else if (Match(buffer, characterwise, "amp;", 4)) {
        replacement = '&';
        length = 4;
    } else {
        return false;
    }
    buffer.Advance(length);
    return true;
}

bool ReferenceReading::Match(XMLBuffer& buffer, bool characterwise, const char* name, std::size_t length)
{
    if (!characterwise)
        return buffer.MatchLiteral(name, length);
    for (std::size_t i = 0; i < length; ++i)
        if (buffer.PeekCharacter(i) != name[i])
            return false;
    return true;
}

// The conversions read a C string, so a U+0000 among the digits would end
// them early and let the reference pass; shown as U+FFFD, it fails like any
// other character that is not a digit.
const char* ReferenceReading::Digits()
{
    std::size_t at = gathered.find('\0');
    for (; at != std::string::npos; at = gathered.find('\0', at))
        gathered.replace(at, 1, "\xEF\xBF\xBD");
    return gathered.c_str();
}

void ReferenceReading::AppendCharacter(bool hexadecimal, bool checkCharacter, std::string& text)
{
    const unsigned int codePoint = hexadecimal ? QelBase::HexToUnsignedInt(Digits(), false)
                                               : static_cast<unsigned int>(QelBase::DecimalToInt(Digits()));
    gathered.clear();
    if (checkCharacter && !XMLCharacters::IsChar(codePoint))
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Invalid character reference.");
    const wchar_t wide[2] = {static_cast<wchar_t>(codePoint), 0};
    const QelBase::ReturnString utf8 = QelBase::WideCharToUTF8(wide, false);
    text.append(utf8.Get(), utf8.GetLength());
}

} // namespace Olvex
