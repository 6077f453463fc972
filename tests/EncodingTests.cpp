#include "Olvex/Encodings.h"
#include "Olvex/PrivateSource/EncodingNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

using Olvex::FindEncoding;
using Olvex::SingleByteEncoding;

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// One byte alone through glibc's iconv, into UTF-8; false when iconv refuses
// it. glibc's windows-1255 and windows-1258 hold a letter back in case a
// combining mark follows, so the conversion is flushed after each byte.
bool IconvByte(iconv_t converter, unsigned char byte, std::string& utf8)
{
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char input = static_cast<char>(byte);
    char output[16];
    char* in = &input;
    std::size_t inLeft = 1;
    char* out = output;
    std::size_t outLeft = sizeof output;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        EXPECT_EQ(errno, EILSEQ) << "byte " << Hex(std::string(1, input));
        return false;
    }
    EXPECT_NE(iconv(converter, nullptr, nullptr, &out, &outLeft), static_cast<std::size_t>(-1));
    utf8.assign(output, static_cast<std::size_t>(out - output));
    return true;
}

// The tables come from the Unicode consortium's mapping files (through
// Python's codecs); glibc's converters agree with them on every byte,
// undefined ones included, so any difference here is a fault in a table.
TEST(SingleByteEncodings, EveryByteOfEveryTableIsWhatIconvMakesOfItAlone)
{
    ASSERT_EQ(Olvex::gSingleByteEncodingCount, 27u);
    for (std::size_t i = 0; i < Olvex::gSingleByteEncodingCount; ++i) {
        const SingleByteEncoding& encoding = Olvex::gSingleByteEncodings[i];
        const iconv_t converter = iconv_open("UTF-8", encoding.name);
        ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << encoding.name;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const Olvex::SingleByteCharacter& character = encoding.characters[byte];
            std::string expected;
            const bool defined = IconvByte(converter, static_cast<unsigned char>(byte), expected);
            const std::string where
                = std::string(encoding.name) + " byte " + Hex(std::string(1, static_cast<char>(byte)));
            EXPECT_EQ(character.length != 0, defined) << where;
            EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(character.utf8), character.length)), Hex(expected))
                << where;
        }
        iconv_close(converter);
    }
}

TEST(EncodingNames, NamesAndAliasesAreFoundWithoutRegardToCase)
{
    const struct {
        const char* name;
        const char* singleByte;
        const char* unicode;
    } cases[] = {
        {"ISO-8859-1", "ISO-8859-1", nullptr},
        {"iso-8859-1", "ISO-8859-1", nullptr},
        {"latin1", "ISO-8859-1", nullptr},
        {"l1", "ISO-8859-1", nullptr},
        {"ISO_8859-1", "ISO-8859-1", nullptr},
        {"iso8859-1", "ISO-8859-1", nullptr},
        {"ISO_8859-1:1987", "ISO-8859-1", nullptr},
        {"csISOLatin1", "ISO-8859-1", nullptr},
        {"ISO-8859-11", "ISO-8859-11", nullptr},
        {"Latin-9", "ISO-8859-15", nullptr},
        {"l10", "ISO-8859-16", nullptr},
        {"cp1252", "windows-1252", nullptr},
        {"windows-1252", "windows-1252", nullptr},
        {"WINDOWS-1258", "windows-1258", nullptr},
        {"ASCII", "US-ASCII", nullptr},
        {"us-ascii", "US-ASCII", nullptr},
        {"ANSI_X3.4-1968", "US-ASCII", nullptr},
        {"koi8-r", "KOI8-R", nullptr},
        {"KOI8-U", "KOI8-U", nullptr},
        {"utf-8", nullptr, Olvex::ENCODING_UTF8},
        {"utf8", nullptr, Olvex::ENCODING_UTF8},
        {"UTF-16", nullptr, Olvex::ENCODING_UTF16},
        {"utf-16le", nullptr, Olvex::ENCODING_UTF16LE},
        {"UTF-16BE", nullptr, Olvex::ENCODING_UTF16BE},
        {"utf-32", nullptr, Olvex::ENCODING_UTF32},
        {"UTF-32LE", nullptr, Olvex::ENCODING_UTF32LE},
        {"utf-32be", nullptr, Olvex::ENCODING_UTF32BE},
        {"ucs-2", nullptr, Olvex::ENCODING_UTF16},
        {"ISO-10646-UCS-4", nullptr, Olvex::ENCODING_UTF32},
        {"", nullptr, nullptr},
        {"latin", nullptr, nullptr},
        {"latin11", nullptr, nullptr},
        {"ISO-8859-12", nullptr, nullptr},
        {"ISO-8859-1 ", nullptr, nullptr},
        {" ISO-8859-1", nullptr, nullptr},
        {"iso_8859_1", nullptr, nullptr},
        {"windows-1259", nullptr, nullptr},
        {"UTF-7", nullptr, nullptr},
        {"EBCDIC-US", nullptr, nullptr},
        {"0", nullptr, nullptr},
        {"zzz", nullptr, nullptr},
        {"l\xC3\xA1tin1", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const Olvex::FoundEncoding found = FindEncoding(c.name);
        EXPECT_STREQ(found.singleByte ? found.singleByte->name : nullptr, c.singleByte) << c.name;
        EXPECT_EQ(found.unicode, c.unicode) << c.name;
    }
}

TEST(EncodingNames, EveryTableIsFoundByItsNameAndEveryListedNameIsFound)
{
    for (std::size_t i = 0; i < Olvex::gSingleByteEncodingCount; ++i) {
        const SingleByteEncoding& encoding = Olvex::gSingleByteEncodings[i];
        std::string lowerCase = encoding.name;
        for (char& c : lowerCase)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        EXPECT_EQ(FindEncoding(encoding.name).singleByte, &encoding) << encoding.name;
        EXPECT_EQ(FindEncoding(lowerCase.c_str()).singleByte, &encoding) << lowerCase;
    }
    for (std::size_t i = 0; i < Olvex::gEncodingNameCount; ++i) {
        const Olvex::EncodingName& entry = Olvex::gEncodingNames[i];
        const Olvex::FoundEncoding found = FindEncoding(entry.name);
        EXPECT_EQ(found.singleByte, entry.singleByte) << entry.name;
        EXPECT_EQ(found.unicode, entry.unicode ? *entry.unicode : nullptr) << entry.name;
    }
}

} // namespace
