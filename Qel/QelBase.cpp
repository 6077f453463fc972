/*
 * Implements the messages the framework throws and the text and number conversions that raise
 * them. A message stores its text in wide form and in UTF-8, so that what() only hands back stored
 * text. Failing conversions throw ExceptionImpl-wrapped StringConversionException, and null
 * arguments throw InvalidArgumentException. DecodeForDisplay is shared by Quote, which puts the
 * offending input into error texts, and by UTF8ToWideCharForDisplay.
 */
#include "Qel/QelBase.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <string>

namespace QelBase {

Message::Message() : domain(MESSAGE_DOMAIN_UNKNOWN), id(0) { }
Message::Message(const Message&) = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(const Message&) = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

void Message::SetDomainAndID(unsigned short newDomain, int newID) noexcept
{
    domain = newDomain;
    id = newID;
}

// Both forms are built before either is stored, so a failed allocation leaves
// the message as it was.
void Message::SetMessage(const wchar_t* newText)
{
    std::wstring wide(newText ? newText : L"");
    // Substitution is on, so a surrogate in the text becomes U+FFFD in what() instead of making
    // SetMessage throw.
    const ReturnString utf8 = WideCharToUTF8(wide.c_str(), true);
    std::string narrow(utf8.Get(), utf8.GetLength());
    text.swap(wide);
    utf8Text.swap(narrow);
}

const char* Message::what() const noexcept { return utf8Text.c_str(); }

const wchar_t* Message::GetMessage() const noexcept { return text.c_str(); }
unsigned short Message::GetDomain() const noexcept { return domain; }
int Message::GetID() const noexcept { return id; }

namespace {

[[noreturn]] void ThrowConversionError(const std::wstring& text)
{
    throw ExceptionImpl<StringConversionException>(text.c_str());
}

[[noreturn]] void ThrowNullArgument(const wchar_t* function)
{
    // Produces, for instance, "QelBase::WideCharToUTF8(): Null string.".
    throw ExceptionImpl<InvalidArgumentException>((std::wstring(function) + L"(): Null string.").c_str());
}

// Decodes the sequence at p for showing it in a message and steps past it: a
// byte that starts no valid sequence shows as U+FFFD and is passed alone.
std::uint32_t DecodeForDisplay(const unsigned char*& p)
{
    std::uint32_t value = *p;
    // The lead byte gives the count of continuation bytes: 0xE2 gives 2. Bytes 0x80 to 0xC1 and
    // 0xF5 upward give -1.
    int extra = value < 0x80            ? 0
        : value >= 0xC2 && value < 0xE0 ? 1
        : value >= 0xE0 && value < 0xF0 ? 2
        : value >= 0xF0 && value < 0xF5 ? 3
                                        : -1;
    int taken = 1;
    if (extra < 0) {
        value = 0xFFFD;
    } else {
        // The mask keeps the lead's payload bits (0x3F, 0x1F or 0x0F); the bit just above them is
        // always zero in a lead of that length. Example: E2 82 AC gives 0x02, then 0x82, then
        // 0x20AC.
        value &= 0x7Fu >> extra;
        // A NUL fails the continuation test, so decoding never reads past the terminator.
        for (; taken <= extra && (p[taken] & 0xC0) == 0x80; ++taken)
            value = (value << 6) | (p[taken] & 0x3Fu);
        if (taken <= extra) {
            value = 0xFFFD;
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh on the next call.
            taken = 1;
        }
    }
    p += taken;
    return value;
}

// Quotes input for an error message, decoded, and cut short when very long,
// since a malformed reference can reach far into a document.
std::wstring Quote(const char* bytes)
{
    constexpr std::size_t maximum = 64;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::wstring quoted = L"'";
    std::size_t shown = 0;
    // The limit counts decoded characters, not bytes. Seventy ASCII characters show as the first
    // 64 followed by "...".
    while (*p && shown < maximum) {
        quoted += static_cast<wchar_t>(DecodeForDisplay(p));
        ++shown;
    }
    if (*p)
        quoted += L"...";
    return quoted + L"'.";
}

// Excludes the surrogates D800 to DFFF and everything above U+10FFFF.
bool IsScalarValue(std::uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

} // namespace

void ThrowInvalidCodePoint(std::uint32_t codePoint)
{
    std::wostringstream message;
    message << L"Invalid codepoint U+" << std::hex << std::uppercase;
    // The width applies to the next output only and pads short values: 0x41 prints as "0041",
    // while 0x110000 keeps all six digits.
    message.width(4);
    message.fill(L'0');
    message << codePoint << L".";
    ThrowConversionError(message.str());
}

ReturnString WideCharToUTF8(const wchar_t* text, bool substituteInvalid)
{
    if (!text)
        ThrowNullArgument(L"QelBase::WideCharToUTF8");
    std::string out;
    // Each character takes at least one byte, so this reserve is a lower bound.
    out.reserve(std::wcslen(text));
    for (; *text; ++text) {
        auto value = static_cast<std::uint32_t>(*text);
        if (!IsScalarValue(value)) {
            if (!substituteInvalid)
                ThrowInvalidCodePoint(value);
            value = 0xFFFD;
        }
        char encoded[4];
        // The value is a scalar here, so WriteUTF8 cannot throw.
        out.append(encoded, WriteUTF8(encoded, value));
    }
    return ReturnString(out.size(), out.data());
}

ReturnWString UTF8ToWideCharForDisplay(const char* text)
{
    if (!text)
        ThrowNullArgument(L"QelBase::UTF8ToWideCharForDisplay");
    std::wstring wide;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;)
        wide += static_cast<wchar_t>(DecodeForDisplay(p));
    return ReturnWString(wide.size(), wide.data());
}

ReturnWString ASCIIToWideChar(const char* text, bool acceptAllBytes)
{
    if (!text)
        ThrowNullArgument(L"QelBase::ASCIIToWideChar");
    std::wstring out;
    out.reserve(std::strlen(text));
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p > 0x7F && !acceptAllBytes)
            ThrowConversionError(L"Invalid ASCII text " + Quote(text));
        out += static_cast<wchar_t>(*p);
    }
    return ReturnWString(out.size(), out.data());
}

unsigned int HexToUnsignedInt(const char* digits, bool allowPrefix)
{
    if (!digits)
        ThrowNullArgument(L"QelBase::HexToUnsignedInt");
    const char* p = digits;
    if (allowPrefix && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    // A bare "0x" with allowPrefix leaves nothing and is refused here; the message quotes the
    // original string.
    if (!*p)
        ThrowConversionError(L"Invalid hexadecimal number " + Quote(digits));
    // The 64-bit accumulator holds one digit past UINT_MAX. It is reset after overflow, so any
    // further digits cannot wrap it. Example: "100000000" reaches 0x100000000 and overflows.
    std::uint64_t value = 0;
    bool overflow = false;
    for (; *p; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            ThrowConversionError(L"Invalid hexadecimal number " + Quote(digits));
        value = value * 16 + digit;
        if (value > UINT_MAX) {
            overflow = true;
            value = 0;
        }
    }
    // Overflow is reported only once every character has been seen to be a
    // digit, so that "FFFFFFFFFz" is called invalid rather than too large.
    if (overflow)
        ThrowConversionError(L"Number out of range " + Quote(digits));
    return static_cast<unsigned int>(value);
}

int DecimalToInt(const char* digits)
{
    if (!digits)
        ThrowNullArgument(L"QelBase::DecimalToInt");
    if (!*digits)
        ThrowConversionError(L"Invalid decimal number " + Quote(digits));
    std::int64_t value = 0;
    bool overflow = false;
    for (const char* p = digits; *p; ++p) {
        // A sign is a non-digit, so "-1" and "+1" are refused as invalid.
        if (*p < '0' || *p > '9')
            ThrowConversionError(L"Invalid decimal number " + Quote(digits));
        value = value * 10 + (*p - '0');
        // "2147483648" passes INT_MAX on its last digit and is reported out of range, but only
        // once all the characters have been checked.
        if (value > INT_MAX) {
            overflow = true;
            value = 0;
        }
    }
    if (overflow)
        ThrowConversionError(L"Number out of range " + Quote(digits));
    return static_cast<int>(value);
}

} // namespace QelBase
