/*
 * Checks the single-byte decoding tables, the encoding-name lookup and the single-byte decoder.
 * The first test runs every byte of every table through glibc's iconv and compares the UTF-8 it
 * gives. The lookup tests check that names and aliases are matched without regard to ASCII case,
 * and that near misses are refused. The decoder tests use the Piece values and Build to make
 * windows-1252 inputs whose UTF-8 is known. They check that the decoder appends to text already
 * held, returns how many bytes it decoded and stops before the first undefined byte.
 */
#include "Olvex/Encodings.h"
#include "Olvex/PrivateSource/EncodingNames.h"
#include "Olvex/PrivateSource/SingleByteDecoder.h"
#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Olvex::DecodeSingleByte;
using Olvex::FindEncoding;
using Olvex::SingleByteEncoding;

using OlvexTest::Hex;

// One byte alone through glibc's iconv, into UTF-8; false when iconv refuses
// it. glibc's windows-1255 and windows-1258 hold a letter back in case a
// combining mark follows, so the conversion is flushed after each byte.
bool IconvByte(iconv_t converter, unsigned char byte, std::string& utf8)
{
    // Calling iconv with a null input resets the converter's shift state, so a letter held back
    // from the previous byte cannot come out in front of this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char input = static_cast<char>(byte);
    char output[16];
    char* in = &input;
    std::size_t inLeft = 1;
    char* out = output;
    std::size_t outLeft = sizeof output;
    // A return of (size_t)-1 is iconv's failure; only EILSEQ, an invalid byte, is expected, and
    // any other errno means the conversion itself went wrong.
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        EXPECT_EQ(errno, EILSEQ) << "byte " << Hex(std::string(1, input));
        return false;
    }
    // This flush writes out a letter that windows-1255 or windows-1258 is still holding; without
    // it those bytes would come out as empty strings.
    EXPECT_NE(iconv(converter, nullptr, nullptr, &out, &outLeft), static_cast<std::size_t>(-1));
    utf8.assign(output, static_cast<std::size_t>(out - output));
    return true;
}

// The tables come from the Unicode consortium's mapping files (through
// Python's codecs); glibc's converters agree with them on every byte,
// undefined ones included, so any difference here is a fault in a table.
TEST(SingleByteEncodings, EveryByteOfEveryTableIsWhatIconvMakesOfItAlone)
{
    // The count is fixed at 27, so adding or removing a table fails here before any byte is
    // compared.
    ASSERT_EQ(Olvex::gSingleByteEncodingCount, 27u);
    for (std::size_t i = 0; i < Olvex::gSingleByteEncodingCount; ++i) {
        const SingleByteEncoding& encoding = Olvex::gSingleByteEncodings[i];
        // iconv_open takes the target first and the source second, so each table's name must also
        // be a name that glibc accepts.
        const iconv_t converter = iconv_open("UTF-8", encoding.name);
        ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << encoding.name;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const Olvex::SingleByteCharacter& character = encoding.characters[byte];
            std::string expected;
            const bool defined = IconvByte(converter, static_cast<unsigned char>(byte), expected);
            const std::string where
                = std::string(encoding.name) + " byte " + Hex(std::string(1, static_cast<char>(byte)));
            // A length of zero marks a byte the table leaves undefined, and it must match iconv
            // refusing that byte.
            EXPECT_EQ(character.length != 0, defined) << where;
            // Both sides are compared as hex, so a failure shows the differing bytes in readable
            // form.
            EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(character.utf8), character.length)), Hex(expected))
                << where;
        }
        iconv_close(converter);
    }
}

TEST(EncodingLookup, NamesAndAliasesAreFoundWithoutRegardToCase)
{
    // Each case has the name to look up, the expected table name and the expected Unicode
    // constant; both null means the lookup must find nothing. Only whole names match: spaces,
    // underscores for hyphens and non-ASCII letters are not folded.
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
        // Tables are compared by name with STREQ, which also passes when both sides are null.
        EXPECT_STREQ(found.singleByte ? found.singleByte->name : nullptr, c.singleByte) << c.name;
        // The Unicode result is compared as a pointer, so the lookup must return the very
        // constants declared by the library.
        EXPECT_EQ(found.unicode, c.unicode) << c.name;
    }
}

TEST(EncodingLookup, EveryTableIsFoundByItsNameAndEveryListedNameIsFound)
{
    for (std::size_t i = 0; i < Olvex::gSingleByteEncodingCount; ++i) {
        const SingleByteEncoding& encoding = Olvex::gSingleByteEncodings[i];
        // The lowercasing touches only A to Z, so it does not depend on the locale.
        std::string lowerCase = encoding.name;
        for (char& c : lowerCase)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // Pointer equality requires the lookup to return the entry's address in
        // gSingleByteEncodings.
        EXPECT_EQ(FindEncoding(encoding.name).singleByte, &encoding) << encoding.name;
        EXPECT_EQ(FindEncoding(lowerCase.c_str()).singleByte, &encoding) << lowerCase;
    }
    for (std::size_t i = 0; i < Olvex::gEncodingNameCount; ++i) {
        const Olvex::EncodingName& entry = Olvex::gEncodingNames[i];
        const Olvex::FoundEncoding found = FindEncoding(entry.name);
        EXPECT_EQ(found.singleByte, entry.singleByte) << entry.name;
        // entry.unicode points to one of the Unicode constants, or is null for a name that belongs
        // to a single-byte table.
        EXPECT_EQ(found.unicode, entry.unicode ? *entry.unicode : nullptr) << entry.name;
    }
}

// Throws invalid_argument for an unknown name, so a test fails with that name instead of
// dereferencing null.
const SingleByteEncoding& Table(const char* name)
{
    const SingleByteEncoding* encoding = FindEncoding(name).singleByte;
    if (!encoding)
        throw std::invalid_argument(name);
    return *encoding;
}

// Bytes of windows-1252 with their UTF-8: ASCII, and one- to three-byte forms.
struct Piece {
    char byte;
    const char* utf8;
};

const Piece sASCII{'a', "a"};
const Piece sSpace{' ', " "};
// 0x80 and 0x9F lie in the range where windows-1252 has printable characters in place of Latin-1's
// control codes.
const Piece sHighPieces[] = {
    {'\xE9', "\xC3\xA9"}, // U+00E9
    {'\x80', "\xE2\x82\xAC"}, // U+20AC
    {'\x9F', "\xC5\xB8"}, // U+0178
    {'\xFF', "\xC3\xBF"}, // U+00FF
};
// 0x81 has no character in windows-1252.
const char sUndefined = '\x81';

// Input of length bytes, ASCII but for piece at the given places, and its UTF-8.
void Build(std::size_t length, const std::vector<std::size_t>& places, const Piece& piece, std::string& input,
           std::string& utf8)
{
    input.clear();
    utf8.clear();
    for (std::size_t i = 0; i < length; ++i) {
        // A repeated place gives one piece, and a place at or past length is ignored. For example,
        // length 4 with places {1, 3} and the 0xE9 piece gives input "a\xE9c\xE9" and UTF-8
        // "a\xC3\xA9c\xC3\xA9".
        if (std::find(places.begin(), places.end(), i) != places.end()) {
            input += piece.byte;
            utf8 += piece.utf8;
        } else {
            const char ascii = static_cast<char>('a' + i % 26);
            input += ascii;
            utf8 += ascii;
        }
    }
}

// Lengths around the width of the block copied at once, with a high byte
// (or two, side by side, one apart or further) at every place: the copied
// ASCII and the table meet everywhere.
TEST(SingleByteDecoder, CopiesASCIIAndTranslatesOtherBytesAtEveryPlaceOfARun)
{
    const SingleByteEncoding& encoding = Table("windows-1252");
    std::string input;
    std::string expected;
    for (const Piece& piece : sHighPieces) {
        for (std::size_t length = 0; length <= 70; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                // With second equal to at there is one high byte, and when at equals length there
                // is none, so runs of pure ASCII are covered too.
                for (std::size_t second : {at, at + 1, at + 2, at + 17}) {
                    Build(length, {at, second}, piece, input, expected);
                    // The text starts as "kept" to check that the decoder appends rather than
                    // replaces.
                    std::string text = "kept";
                    EXPECT_EQ(DecodeSingleByte(encoding, input.data(), input.size(), text), input.size());
                    EXPECT_EQ(text, "kept" + expected) << length << " bytes, " << Hex(input);
                }
            }
        }
    }
}

TEST(SingleByteDecoder, StopsAtAnUndefinedByteAndKeepsTheTextBeforeIt)
{
    const SingleByteEncoding& encoding = Table("windows-1252");
    for (std::size_t length = 1; length <= 70; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string input;
            std::string before;
            // This builds the bytes before the stop, with a euro sign halfway through them. For at
            // 2 the input is 'a', 0x80, then 0x81, the z padding and a final 0xE9; the decoder
            // must return 2 and leave "kept" followed by "a\xE2\x82\xAC".
            Build(at, {at / 2}, sHighPieces[1], input, before);
            input += sUndefined;
            input.append(length - at - 1, 'z');
            // The trailing 0xE9 is defined, so decoding it would show that the decoder went past
            // the undefined byte.
            input += sHighPieces[0].byte;
            std::string text = "kept";
            EXPECT_EQ(DecodeSingleByte(encoding, input.data(), input.size(), text), at) << Hex(input);
            EXPECT_EQ(text, "kept" + before) << Hex(input);
        }
    }
}

// Long inputs go through in slices: text of ASCII only, of high bytes only,
// of ASCII with high bytes here and there and of words of high bytes, with
// an undefined byte near the start, around slice and block boundaries and
// at the end, or nowhere.
TEST(SingleByteDecoder, DecodesLongRunsAndStopsAnywhereInThem)
{
    const SingleByteEncoding& encoding = Table("windows-1252");
    const std::vector<std::vector<Piece>> kinds{
        {sASCII},
        {sHighPieces[0], sHighPieces[1], sHighPieces[2], sHighPieces[3]},
        {sASCII, sASCII, sASCII, sHighPieces[1], sASCII, sASCII, sASCII, sASCII, sASCII, sHighPieces[0]},
        {sHighPieces[0], sHighPieces[1], sSpace, sHighPieces[2], sHighPieces[3], sSpace, sASCII, sASCII, sHighPieces[1],
         sSpace, sHighPieces[0]},
    };
    const std::size_t length = 20000;
    for (const auto& pieces : kinds) {
        std::string input;
        std::vector<std::size_t> ends;
        std::string expected;
        for (std::size_t i = 0; i < length; ++i) {
            // Stepping by 7 visits every piece, since 7 shares no factor with 1, 4, 10 or 11; with
            // four pieces the order is 0, 3, 2, 1.
            const Piece& piece = pieces[i * 7 % pieces.size()];
            input += piece.byte;
            expected += piece.utf8;
            // ends[i] is the UTF-8 length after byte i, so ends[at - 1] is the length expected
            // once the first at bytes are decoded.
            ends.push_back(expected.size());
        }
        for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{4095},
                               std::size_t{4096}, std::size_t{4097}, std::size_t{12345}, length - 1, length}) {
            std::string undefinedAt = input;
            // When at equals length the input stays whole, and the decoder must take all of it.
            if (at < length)
                undefinedAt[at] = sUndefined;
            std::string text = "kept";
            EXPECT_EQ(DecodeSingleByte(encoding, undefinedAt.data(), undefinedAt.size(), text), at);
            EXPECT_EQ(text.size(), 4 + (at == 0 ? 0 : ends[at - 1])) << at;
            // EXPECT_TRUE on the comparison keeps a failure from printing two strings of tens of
            // thousands of bytes; the size check above gives the short report.
            EXPECT_TRUE(text == "kept" + expected.substr(0, at == 0 ? 0 : ends[at - 1])) << at;
        }
    }
}

TEST(SingleByteDecoder, ASCIIRefusesEveryByteFromx80Up)
{
    const SingleByteEncoding& encoding = Table("US-ASCII");
    const std::string ascii = "plain text, long enough for a block or two of the copy <a b='c'/>";
    // A step of 0x1F samples 0x80, 0x9F, 0xBE, 0xDD and 0xFC.
    for (unsigned byte = 0x80; byte < 0x100; byte += 0x1F) {
        const std::string input = ascii + static_cast<char>(byte) + ascii;
        std::string text;
        // Decoding stops at the first high byte, so the count equals the leading ASCII text's
        // length and the second copy is never decoded.
        EXPECT_EQ(DecodeSingleByte(encoding, input.data(), input.size(), text), ascii.size()) << byte;
        EXPECT_EQ(text, ascii);
    }
}

} // namespace
