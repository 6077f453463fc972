#include "Olvex/PrivateSource/EncodingTables.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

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

} // namespace
