/*
 * Tests for the XML buffer and its encoding handling. The fixture appends UTF-8 chunks and runs
 * buffer operations through Scan. Scan's setjmp catches a jump back into the shared jump buffer,
 * so a test can tell an operation that returned (code 0) from one that suspended, and read the
 * nonzero code it suspended with. The encoding tests feed whole or split byte strings through the
 * parser harness and compare the resulting event strings. A local reference decoder gives the
 * expected UTF-8 and stopping point for UTF-16 and UTF-32 input.
 */
#include "ParserHarness.h"

#include "Olvex/Encodings.h"
#include "Olvex/PrivateSource/XMLBuffer.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

using OlvexTest::Encode;
using OlvexTest::Options;
using OlvexTest::Parse;
using OlvexTest::ParseWhole;
using Events = std::vector<std::string>;

using OlvexTest::Hex;

// Runs a scanning operation and returns its suspension code, 0 if it returned.
int Scan(std::jmp_buf& jumpBuffer, const std::function<void()>& operation)
{
    // setjmp returns 0 on the direct call, so the operation runs; if the buffer jumps back through
    // jumpBuffer, setjmp returns again with the jump's value and the operation is not rerun.
    const int code = setjmp(jumpBuffer);
    if (code == 0)
        operation();
    return code;
}

// Each test gets a fresh buffer, and its encoding is named up front, so no detection is needed.
struct BufferFixture : ::testing::Test {
    std::jmp_buf jumpBuffer{};
    // Members are initialized in declaration order, so jumpBuffer already exists when the buffer
    // is bound to it.
    Olvex::XMLBuffer buffer{jumpBuffer, "UTF-8"};
    std::string accumulator;

    // The final flag is false, so the buffer treats later Append calls as more of the same input.
    void Append(const std::string& text) { buffer.AppendChunk(text.data(), text.size(), false); }
};

TEST_F(BufferFixture, DelimiterScanStopsOnTheDelimiterOrMovesEverythingAndSuspends)
{
    // "ab<cd" traced: the first scan stops before '<' with "ab". The second scan starts on '<' and
    // adds nothing. After skipping '<', a scan for '>' finds none, so it moves "cd" and suspends
    // with 4.
    Append("ab<cd");
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.GetDelimitedCharacters(accumulator, "<&"); }), 0);
    EXPECT_EQ(accumulator, "ab");
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.GetDelimitedCharacters(accumulator, "<&"); }), 0);
    EXPECT_EQ(accumulator, "ab") << "a delimiter at the position appends nothing";
    EXPECT_EQ(buffer.PeekCharacter(0), '<');
    buffer.Advance(1);
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.GetDelimitedCharacters(accumulator, '>'); }), 4);
    EXPECT_EQ(accumulator, "abcd");
    EXPECT_TRUE(buffer.AllInputConsumed());
    // With the text used up, the scan suspends at once with 5 rather than 4.
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.GetDelimitedCharacters(accumulator, "<&"); }), 5);
    EXPECT_EQ(accumulator, "abcd") << "no unread text appends nothing";

    Append("xy<");
    // An empty delimiter set matches nothing, so even '<' is moved, and the scan suspends with 5
    // after moving the text.
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.GetDelimitedCharacters(accumulator, ""); }), 5);
    EXPECT_EQ(accumulator, "abcdxy<") << "an empty set moves all unread text";
}

TEST_F(BufferFixture, LongRunsAreScannedToTheFirstDelimiterOfTheSet)
{
    // The offsets sit on both sides of 16-byte boundaries. For example, '&' at 15, 16 or 17 lands
    // at the end of one block, the start of the next, or one byte into it.
    for (std::size_t at : {0u, 7u, 15u, 16u, 17u, 40u, 63u}) {
        std::string text(64, 'x');
        text[at] = '&';
        // The trailing '<' keeps a delimiter in the set present even when '&' is not hit first.
        // This leaves 65 bytes per round.
        text += "<";
        Append(text);
        accumulator.clear();
        EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.GetDelimitedCharacters(accumulator, "\"&<"); }), 0);
        EXPECT_EQ(accumulator.size(), at);
        // This skips the '&' and everything after it, 65 - at bytes (49 when at is 16), so the
        // next round starts on an empty buffer.
        buffer.Advance(text.size() - at);
    }
}

TEST_F(BufferFixture, PeekAndLiteralSuspendWithoutConsuming)
{
    Append("<");
    // Asking for the second character with one byte present suspends with 1, and a 9-byte literal
    // against 1 byte suspends with 2. Neither consumes the '<', so the later peek and match still
    // see it.
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.PeekCharacter(1); }), 1);
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.MatchLiteral("<![CDATA[", 9); }), 2);
    Append("![CDATA[");
    EXPECT_EQ(buffer.PeekCharacter(1), '!');
    EXPECT_TRUE(buffer.MatchLiteral("<![CDATA[", 9));
    // This returns false without suspending, because the texts differ at the third byte ('['
    // against '-'), which is already buffered.
    EXPECT_FALSE(buffer.MatchLiteral("<!--", 4));
}

TEST_F(BufferFixture, WhitespaceSkipEmptiesTheTextWhenItRunsOut)
{
    Append(" \t\r\n");
    // All four bytes are whitespace, so the skip consumes them and then suspends with 3 for lack
    // of input.
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.SkipWhitespace(); }), 3);
    EXPECT_TRUE(buffer.AllInputConsumed());
    Append("\f x");
    // Form feed is not skipped, so this call returns normally and leaves the buffer at '\f'.
    EXPECT_EQ(Scan(jumpBuffer, [&] { buffer.SkipWhitespace(); }), 0);
    EXPECT_EQ(buffer.PeekCharacter(0), '\f') << "only TAB, LF, CR and space are whitespace";
}

// The cases cover each boundary of the 1- to 4-byte UTF-8 forms. U+D800 is encoded like any other
// value in range, not refused.
TEST(Buffer, WriteUTF8CharacterEncodesUpToU10FFFF)
{
    struct Case {
        unsigned int codePoint;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, "00"},
        {0x7F, "7F"},
        {0x80, "C2 80"},
        {0x7FF, "DF BF"},
        {0x800, "E0 A0 80"},
        {0xD800, "ED A0 80"},
        {0xFFFF, "EF BF BF"},
        {0x10000, "F0 90 80 80"},
        {0x10FFFF, "F4 8F BF BF"},
    };
    for (const Case& c : cases) {
        // Four bytes is the longest form written, used for U+10000 to U+10FFFF.
        char out[4];
        const std::size_t length = Olvex::XMLBuffer::WriteUTF8Character(out, c.codePoint);
        EXPECT_EQ(Hex(std::string(out, length)), c.utf8);
    }
    char out[4];
    try {
        // One past U+10FFFF must throw. The catch checks the message text and an ID of -1.
        Olvex::XMLBuffer::WriteUTF8Character(out, 0x110000);
        FAIL();
    } catch (const QelBase::StringConversionException& error) {
        EXPECT_STREQ(error.GetMessage(), L"Invalid codepoint U+110000.");
        EXPECT_EQ(error.GetID(), -1);
    }
}

TEST(Buffer, EncodingIsKnownOnceDecided)
{
    std::jmp_buf jumpBuffer{};
    // A null encoding asks the buffer to detect it, and it stays undecided (nullptr) until four
    // bytes have arrived.
    Olvex::XMLBuffer unknown(jumpBuffer, nullptr);
    EXPECT_EQ(unknown.GetEncoding(), nullptr);
    unknown.AppendChunk("<a", 2, false);
    EXPECT_EQ(unknown.GetEncoding(), nullptr);
    // With "<a/>" complete (four bytes, none zero), the encoding is decided as UTF-8.
    unknown.AppendChunk("/>", 2, false);
    EXPECT_EQ(unknown.GetEncoding(), Olvex::ENCODING_UTF8);

    Olvex::XMLBuffer utf16(jumpBuffer, "UTF-16");
    // For "UTF-16", the byte order needs two bytes. "\0<" gives big-endian.
    utf16.AppendChunk("\0", 1, false);
    EXPECT_EQ(utf16.GetEncoding(), nullptr);
    utf16.AppendChunk("<", 1, false);
    EXPECT_EQ(utf16.GetEncoding(), Olvex::ENCODING_UTF16BE);
}

// Detection: a document starting with a character below U+0080 shows its
// encoding by the zero bytes among its first four.
TEST(Encodings, DetectionFromTheFirstBytes)
{
    struct Case {
        const char* encoding;
        std::string bytes;
        Events expected;
    };
    // Every accepted case must yield the same two events. Refused cases yield one error event.
    const Events element{"start a", "end a"};
    const std::string cannot = "error: Olvex::XMLBuffer::AppendChunk_Unknown(): Cannot determine character encoding.";
    const std::vector<Case> cases = {
        {nullptr, "<a/>", element},
        {nullptr, std::string("<\0a\0/\0>\0", 8), element},
        {nullptr, std::string("<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 16), element},
        {nullptr, std::string("\0<\0a\0/\0>", 8), element},
        {nullptr, std::string("\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 16), element},
        {nullptr, std::string("\0\0\0\0", 4), {cannot}},
        {nullptr, std::string("<a/\0", 4), {cannot}},
        {nullptr, std::string("\0<a\0", 4), {cannot}},
        {nullptr, std::string("\xFF\xFE<\0", 4), {cannot}},
        {nullptr, "\xEF\xBB\xBF<a/>", {"error: Invalid character."}},
        {"UTF-16", std::string("<\0a\0/\0>\0", 8), element},
        {"UTF-16", std::string("\0<\0a\0/\0>", 8), element},
        {"UTF-16",
         std::string("\xFF\xFE<\0", 4),
         {"error: Olvex::XMLBuffer::AppendChunk_UTF16(): Cannot determine character encoding."}},
        {"UTF-32", std::string("<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 16), element},
        {"UTF-32", std::string("\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 16), element},
        {"UTF-32",
         std::string("<\0a\0/\0>\0", 8),
         {"error: Olvex::XMLBuffer::AppendChunk_UTF32(): Cannot determine character encoding."}},
    };
    for (const Case& c : cases) {
        Options options;
        options.encoding = c.encoding;
        EXPECT_EQ(ParseWhole(c.bytes, options), c.expected) << Hex(c.bytes);
        // Each split feeds the bytes as two chunks, so detection must give the same result when
        // its four bytes arrive in pieces.
        for (std::size_t split = 1; split < c.bytes.size(); ++split)
            EXPECT_EQ(Parse(c.bytes, {split}, options), c.expected) << Hex(c.bytes) << " split at " << split;
    }
}

TEST(Encodings, TooFewBytesForDetection)
{
    Options options;
    options.encoding = nullptr;
    // Three bytes in one chunk cannot show the zero pattern, so detection itself reports too
    // little data.
    EXPECT_EQ(
        ParseWhole("<a/", options),
        Events{"error: Olvex::XMLBuffer::AppendChunk_Unknown(): Insufficient data for character encoding detection."});
    EXPECT_EQ(Parse("<a/", {1}, options), Events{"error: Malformed XML."}) << "held back at the final check";
    options.encoding = "UTF-16";
    EXPECT_EQ(
        ParseWhole("<", options),
        Events{"error: Olvex::XMLBuffer::AppendChunk_UTF16(): Insufficient data for character encoding detection."});
    // UTF-32 needs four bytes to decide, so three bytes fail the same way.
    options.encoding = "UTF-32";
    EXPECT_EQ(
        ParseWhole(std::string("<\0\0", 3), options),
        Events{"error: Olvex::XMLBuffer::AppendChunk_UTF32(): Insufficient data for character encoding detection."});
}

// This widens each char32_t so the harness Encode can take the code points.
std::vector<unsigned int> CodePoints(const std::u32string& text) { return {text.begin(), text.end()}; }

TEST(Encodings, UTF16AndUTF32GiveTheSameEventsAsUTF8AtEverySplit)
{
    // The document mixes 2-, 3- and 4-byte UTF-8 characters, a character reference and a CDATA
    // section. U+1F600 and U+10000 become surrogate pairs in UTF-16.
    const std::u32string document = U"<r k='\u00E9\u20AC'>A\u00E9\u20AC\U0001F600 &#x1F600;<![CDATA[\U00010000]]></r>";
    const Events expected{"start r", "attr k=\xC3\xA9\xE2\x82\xAC",
                          "text A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xF0\x9F\x98\x80", "text \xF0\x90\x80\x80",
                          "end r"};
    struct Variant {
        const char* encoding;
        int unitSize;
        bool bigEndian;
    };
    // The plain "UTF-16" variant is encoded big-endian and "UTF-32" little-endian, and both are
    // expected to parse. The two null variants rely on detection finding UTF-16LE and UTF-32BE
    // from the zero bytes.
    for (const Variant& v : {Variant{"UTF-16LE", 2, false}, Variant{"UTF-16BE", 2, true}, Variant{"UTF-16", 2, true},
                             Variant{"UTF-32LE", 4, false}, Variant{"UTF-32BE", 4, true}, Variant{"UTF-32", 4, false},
                             Variant{nullptr, 2, false}, Variant{nullptr, 4, true}}) {
        const std::string bytes = Encode(CodePoints(document), v.unitSize, v.bigEndian);
        Options options;
        options.encoding = v.encoding;
        ASSERT_EQ(ParseWhole(bytes, options), expected) << (v.encoding ? v.encoding : "detected");
        // Collecting every split point lets the last Parse call feed the document one byte per
        // chunk.
        std::vector<std::size_t> bytewise;
        for (std::size_t split = 1; split < bytes.size(); ++split) {
            ASSERT_EQ(Parse(bytes, {split}, options), expected)
                << (v.encoding ? v.encoding : "detected") << " " << split;
            bytewise.push_back(split);
        }
        ASSERT_EQ(Parse(bytes, bytewise, options), expected);
    }
}

TEST(Encodings, LongASCIIRunsInUTF16)
{
    std::u32string document = U"<a>";
    // Each round is 16 ASCII units followed by é, so long ASCII runs are broken by a non-ASCII
    // unit every 17 units. That gives 850 text units in all.
    for (int i = 0; i < 50; ++i)
        document += U"0123456789abcdef\u00E9";
    document += U"</a>";
    std::string expectedText;
    for (int i = 0; i < 50; ++i)
        expectedText += "0123456789abcdef\xC3\xA9";
    for (bool bigEndian : {false, true}) {
        Options options;
        options.encoding = bigEndian ? "UTF-16BE" : "UTF-16LE";
        EXPECT_EQ(ParseWhole(Encode(CodePoints(document), 2, bigEndian), options),
                  (Events{"start a", "text " + expectedText, "end a"}));
    }
}

TEST(Encodings, SingleUnitsDecodeToUTF8)
{
    struct Case {
        const char* encoding;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {"UTF-16LE", std::string("\xE9\0", 2), "C3 A9"},
        {"UTF-16BE", "\x20\xAC", "E2 82 AC"},
        {"UTF-32LE", std::string("\xE9\0\0\0", 4), "C3 A9"},
        {"UTF-16LE", std::string("\x3D\xD8\x00\xDE", 4), "F0 9F 98 80"},
        {"UTF-16LE", std::string("\x3D\xD8\x41\x00", 4), "ED A0 BD 41"},
        {"UTF-16LE", std::string("\x00\xDE\x41\x00", 4), "ED B8 80 41"},
        {"UTF-32BE", std::string("\0\x01\xF6\0", 4), "F0 9F 98 80"},
        {"UTF-32BE", std::string("\0\0\xD8\x3D\0\0\xDE\0", 8), "ED A0 BD ED B8 80"},
    };
    for (const Case& c : cases) {
        Options options;
        options.encoding = c.encoding;
        // Index 4 of the name is '1' for UTF-16 and '3' for UTF-32, and index 6 is 'B' only for
        // big-endian names. For example, "UTF-16BE" gives a unit size of 2 and big-endian order.
        const std::string prefix = Encode({'<', 'a', '>'}, c.encoding[4] == '1' ? 2 : 4, c.encoding[6] == 'B');
        const std::string suffix = Encode({'<', '/', 'a', '>'}, c.encoding[4] == '1' ? 2 : 4, c.encoding[6] == 'B');
        const Events events = ParseWhole(prefix + c.bytes + suffix, options);
        ASSERT_EQ(events.size(), 3u) << c.encoding << " " << Hex(c.bytes);
        // substr(5) drops the "text " prefix of the middle event, leaving the decoded bytes.
        EXPECT_EQ(Hex(events[1].substr(5)), c.utf8) << c.encoding << " " << Hex(c.bytes);
    }
}

TEST(Encodings, UnpairedHighSurrogateAtTheEndIsHeldAndFailsTheFinalCheck)
{
    Options options;
    options.encoding = "UTF-16LE";
    // The split at 8 puts the whole element in the first chunk, so start and end come out before
    // the held surrogate fails the check at the end.
    EXPECT_EQ(Parse(std::string("<\0a\0/\0>\0\x3D\xD8", 10), {8}, options),
              (Events{"start a", "end a", "error: Malformed XML."}));
    EXPECT_EQ(Parse(std::string("<\0a\0/\0>\0x", 9), {8}, options),
              (Events{"start a", "end a", "error: Malformed XML."}))
        << "an odd byte is held too";
}

TEST(Encodings, UTF32ValueBeyondUnicodeIsRefused)
{
    Options options;
    options.encoding = "UTF-32LE";
    // The last four bytes are the little-endian value 0x110000, one past U+10FFFF.
    const std::string bytes = std::string("<\0\0\0a\0\0\0>\0\0\0", 12) + std::string("\0\0\x11\0", 4);
    const Events expected{"start a", "conversion error: Invalid codepoint U+110000."};
    EXPECT_EQ(ParseWhole(bytes, options), expected) << "the text before the bad value is read first";
    for (std::size_t split = 1; split < bytes.size(); ++split)
        EXPECT_EQ(Parse(bytes, {split}, options), expected) << "split at " << split;
}

// The UTF-8 that a chunk of UTF-16 or UTF-32 units decodes to, and where
// decoding has to stop: before a high surrogate that ends the input, or at a
// UTF-32 value beyond U+10FFFF.
struct ReferenceDecoding {
    // UTF-8 for every unit before the stopping point.
    std::string utf8;
    // The index where decoding stopped. It equals the unit count when every unit was used.
    std::size_t decodedUnits = 0;
    // The UTF-32 value that stopped decoding, or 0 when none did. 0 itself is never refused.
    unsigned int refused = 0;
};

ReferenceDecoding DecodeReference(const std::vector<unsigned int>& units, int unitSize)
{
    ReferenceDecoding result;
    // For example, 0x20AC needs two extra bytes: lead E0 | 0x2 = E2, then 80 | 0x02 = 82 and 80 |
    // 0x2C = AC.
    const auto append = [&result](unsigned int c) {
        std::string& out = result.utf8;
        if (c < 0x80) {
            out += static_cast<char>(c);
            return;
        }
        static const unsigned int leads[] = {0, 0xC0, 0xE0, 0xF0};
        const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        out += static_cast<char>(leads[extra] | (c >> (6 * extra)));
        for (int k = extra - 1; k >= 0; --k)
            out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
    };
    const auto high = [](unsigned int u) { return u >= 0xD800 && u < 0xDC00; };
    const auto low = [](unsigned int u) { return u >= 0xDC00 && u < 0xE000; };
    std::size_t i = 0;
    for (; i < units.size(); ++i) {
        const unsigned int u = units[i];
        if (unitSize == 4 && u > 0x10FFFF) {
            result.refused = u;
            break;
        }
        // A high surrogate as the last unit stops decoding without being consumed. If it is
        // followed by anything but a low surrogate, it falls through and is written alone.
        if (unitSize == 2 && high(u)) {
            if (i + 1 == units.size())
                break;
            if (low(units[i + 1])) {
                // For D83D DE00, the result is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
                continue;
            }
        }
        append(u);
    }
    result.decodedUnits = i;
    return result;
}

// Every kind of unit lands on every place of the decoders' blocks: each text
// follows ASCII prefixes of every length from 0 to 40, and goes in whole and
// split at every byte, in both byte orders. Texts after a long lead of ASCII
// cross the end of the first slice that a chunk is decoded in, and go in
// whole.
TEST(Encodings, UTF16AndUTF32DecodeLikeAReferenceAtEveryOffsetAndSplit)
{
    // strayBytes adds bytes that cannot form a whole unit after the units. lead puts that many 'L'
    // units before the prefix, so the case text starts past the first decoding slice.
    struct Case {
        int unitSize;
        std::vector<unsigned int> units;
        std::size_t strayBytes;
        std::size_t lead;
    };
    const std::vector<unsigned int> bmp
        = {0xE9, 0x20AC, 'a',   0x7FF, 0x800,  0xFFFF, 0x7F,   0x80,   0x4E2D, 0x4E2D, 0xE9,  0xE9,   0xE000, 0xD7FF,
           'b',  0,      0x3B1, 0x3B2, 0x3B3,  0x3B4,  0x20AC, 0x20AC, 0x20AC, 0x20AC, 'c',   'd',    0xFFFE, 0x100,
           0x80, 'e',    0x7FF, 'f',   0xFEFF, 0xE9,   0x3042, 0x3A9,  ' ',    0x800,  0x1FF, 0x2028, 'g',    0xE9};
    const std::vector<Case> cases = {
        {2, bmp, 0, 0},
        {4, bmp, 0, 0},
        {2,
         {0xD83D, 0xDE00, 0xE9, 0xD800, 'x', 0xDC00, 0xDBFF, 0xDBFF, 0xDFFF, 0xDFFF, 0xD800, 0x20AC, 0xD800, 0xDC00,
          0x800, 0xDBFF, 0xDFFF, 'y'},
         1,
         0},
        {2, {0x20AC, 0xE9, 'z', 0xD83D}, 0, 0},
        {2, {0xE9, 0xD83D}, 1, 0},
        {4, {0x1F600, 0xD800, 0xDFFF, 0x10FFFF, 0x10000, 0xE9, 0xFFFF, 0xDC00, 'w'}, 3, 0},
        {4, {0xE9, 0x20AC, 0x110000, 'v'}, 0, 0},
        {4, {0x20AC, 0x80000000, 0xE9}, 2, 0},
        {4, {0x1F600, 0xFFFFFFFF}, 0, 0},
        {2, {0xD83D, 0xDE00, 0xD83D, 0xDE00, 0xD83D, 0xDE00, 0xE9, 0x20AC}, 0, 8170},
        {4, {0x20AC, 0xE9, 0x1F600, 0x110000}, 0, 8170},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        for (std::size_t prefix = 0; prefix <= 40; ++prefix) {
            std::vector<unsigned int> units(c.lead, 'L');
            for (std::size_t i = 0; i < prefix; ++i)
                units.push_back('A' + i % 26);
            units.insert(units.end(), c.units.begin(), c.units.end());
            const ReferenceDecoding expected = DecodeReference(units, c.unitSize);
            // The buffer can be fully consumed only if the reference used every unit and no stray
            // bytes follow. Otherwise the buffer still holds bytes after the decoded text is
            // skipped.
            const bool complete = expected.decodedUnits == units.size() && c.strayBytes == 0;
            for (bool bigEndian : {false, true}) {
                std::string bytes;
                for (unsigned int unit : units)
                    for (int i = 0; i < c.unitSize; ++i)
                        bytes += static_cast<char>(unit >> (8 * (bigEndian ? c.unitSize - 1 - i : i)));
                bytes.append(c.strayBytes, '\x5A');
                const char* encoding
                    = c.unitSize == 2 ? (bigEndian ? "UTF-16BE" : "UTF-16LE") : (bigEndian ? "UTF-32BE" : "UTF-32LE");
                // Split 0 sends all bytes as one final chunk. Cases with a lead step by the whole
                // length, so they run only that once.
                for (std::size_t split = 0; split < bytes.size(); split += c.lead ? bytes.size() : 1) {
                    std::jmp_buf jumpBuffer{};
                    Olvex::XMLBuffer buffer(jumpBuffer, encoding);
                    if (split > 0)
                        buffer.AppendChunk(bytes.data(), split, false);
                    // Only the second chunk is marked final, so held units are judged here.
                    buffer.AppendChunk(bytes.data() + split, bytes.size() - split, true);
                    const std::string decoded(buffer.Unread(), buffer.UnreadLength());
                    ASSERT_EQ(decoded, expected.utf8)
                        << "case " << index << " " << encoding << " prefix " << prefix << " split " << split;
                    buffer.Advance(buffer.UnreadLength());
                    ASSERT_EQ(buffer.AllInputConsumed(), complete)
                        << "case " << index << " " << encoding << " prefix " << prefix << " split " << split;
                    // %04X pads to at least four hex digits, so 0x110000 prints as U+110000 and
                    // 0x80000000 as U+80000000.
                    if (expected.refused) {
                        // 40 wide characters hold the 20-character prefix, up to eight hex digits,
                        // the period and the terminator.
                        wchar_t message[40];
                        std::swprintf(message, 40, L"Invalid codepoint U+%04X.", expected.refused);
                        try {
                            buffer.RaiseDeferredError();
                            FAIL() << "case " << index << " " << encoding << " prefix " << prefix;
                        } catch (const QelBase::StringConversionException& error) {
                            ASSERT_STREQ(error.GetMessage(), message);
                        }
                    } else {
                        // With nothing refused, this must not throw. An escaping exception fails
                        // the test.
                        buffer.RaiseDeferredError();
                    }
                }
            }
        }
    }
}

TEST(Encodings, WideStringLayoutIsReadAsUTF32)
{
    const wchar_t text[] = L"<a>\u00E9\U0001F600</a>";
    // The byte count leaves out the terminating null, so only the in-memory units of the text are
    // parsed.
    const std::string bytes(reinterpret_cast<const char*>(text), (sizeof text / sizeof text[0] - 1) * sizeof(wchar_t));
    Options options;
    options.encoding = "UTF-32";
    EXPECT_EQ(ParseWhole(bytes, options), (Events{"start a", "text \xC3\xA9\xF0\x9F\x98\x80", "end a"}));
}

} // namespace
