#include "Olvex/PrivateSource/XMLCharacters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Olvex::XMLCharacters;

struct TextCase {
    std::string text;
    TextFault fault;
    std::size_t at;
};

const std::vector<TextCase>& TextCases()
{
    static const std::vector<TextCase> cases{
        {"plain text, long enough for the wide scan \t\n\r", NO_FAULT, 0},
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xEF\xBF\xBD \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", NO_FAULT, 0},
        {"\xED\x9F\xBF \xEE\x80\x80 \xEF\xB7\x90", NO_FAULT, 0}, // U+D7FF, U+E000, U+FDD0
        {"sixteen bytes...\x01", NOT_A_CHAR, 16},
        {std::string("a\0z", 3), NOT_A_CHAR, 1},
        {"a\x1F", NOT_A_CHAR, 1},
        {"a\xEF\xBF\xBE", NOT_A_CHAR, 1}, // U+FFFE
        {"a\xEF\xBF\xBF", NOT_A_CHAR, 1}, // U+FFFF
        {"a\x80z", MALFORMED_UTF8, 1},
        {"a\xC0\x80", MALFORMED_UTF8, 1},
        {"a\xC1\xBF", MALFORMED_UTF8, 1},
        {"a\xE0\x9F\xBF", MALFORMED_UTF8, 1},
        {"a\xF0\x8F\xBF\xBF", MALFORMED_UTF8, 1},
        {"a\xED\xA0\x80", MALFORMED_UTF8, 1}, // an encoded surrogate
        {"a\xF4\x90\x80\x80", MALFORMED_UTF8, 1},
        {"a\xF5\x80\x80\x80", MALFORMED_UTF8, 1},
        {"a\xFF", MALFORMED_UTF8, 1},
        {"a\xE2\x82z", MALFORMED_UTF8, 1},
        {"a\xE2\x82", INCOMPLETE_UTF8, 1},
        {"a\xF0\x9F\x98", INCOMPLETE_UTF8, 1},
        {"a\xF0", INCOMPLETE_UTF8, 1},
        {"a\xED\xA0", MALFORMED_UTF8, 1}, // cut short, but a surrogate already
    };
    return cases;
}

TEST(Characters, CheckTextFindsTheFirstMalformedSequenceOrCharacterThatXMLCannotHold)
{
    for (const TextCase& c : TextCases()) {
        const TextCheck check = CheckText(c.text.data(), c.text.data() + c.text.size());
        EXPECT_EQ(check.fault, c.fault) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(check.stop - c.text.data()), c.fault == NO_FAULT ? c.text.size() : c.at)
            << c.text;
    }
}

// Long texts go through the wide check in blocks: each case, after text of
// every length up to a few blocks (ASCII, line ends and characters of every
// length, so that faults and blocks meet at every place; and ASCII alone,
// which the check takes in larger steps), is found where the short check
// finds it.
TEST(Characters, CheckTextFindsTheSameFaultsInLongTexts)
{
    const std::vector<std::vector<const char*>> kinds{
        {"ab", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "x\ty", "\r\n", "z"},
        {"ab", "\n", "c", "d", "e", "x\ty", "\r\n", "z"},
    };
    for (const auto& pieces : kinds) {
        for (const TextCase& c : TextCases()) {
            std::string before;
            for (int i = 0; before.size() < 200; ++i) {
                for (const char* tail : {"", " and more text after it, long enough for two blocks of the check"}) {
                    const std::string text = before + c.text + tail;
                    const TextCheck check = CheckText(text.data(), text.data() + text.size());
                    const bool cutShort = c.fault == INCOMPLETE_UTF8 && *tail;
                    EXPECT_EQ(check.fault, cutShort ? MALFORMED_UTF8 : c.fault) << before.size() << ": " << c.text;
                    const std::size_t at = c.fault == NO_FAULT ? text.size() : before.size() + c.at;
                    EXPECT_EQ(static_cast<std::size_t>(check.stop - text.data()), at)
                        << before.size() << ": " << c.text;
                }
                before += pieces[(i * 5 + 3) % 8];
            }
        }
    }
}

// The check one character at a time, which the block check must agree with.
TextCheck CheckTextByCharacter(const char* begin, const char* end)
{
    for (const char* p = begin; p < end;) {
        unsigned int codePoint;
        bool incomplete;
        const std::size_t length = DecodeUTF8(p, end, codePoint, incomplete);
        if (length == 0)
            return {p, incomplete ? INCOMPLETE_UTF8 : MALFORMED_UTF8};
        if (!IsChar(codePoint))
            return {p, NOT_A_CHAR};
        p += length;
    }
    return {end, NO_FAULT};
}

// Every fault and near miss at every offset from 0 to a few 64-byte blocks,
// in text that is ASCII (the fast scan), ASCII after a letter beyond it (the
// full check from the start) and characters of every length, and with text
// of each kind after it.
TEST(Characters, CheckTextAgreesWithTheCheckByCharacterAtEveryBlockOffset)
{
    const std::string pieces[] = {
        "\x01", "\x1F", "\x7F", "\t", "\r\n", std::string(1, '\0'), "\x80", "\xBF", "\xC1\x80", "\xC2\x7F",
        "\xC3\xA9", "\xE0\x9F\x80", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xED\xA0\x80", "\xEE\x80\x80",
        "\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBE\xBF", "\xEF\xBF", "\xE2\x82", "\xF0\x8F\xBF\xBF",
        "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF0\x9F\x98", "\xFF",
    };
    const char* const characters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "<"};
    // Text of exactly length bytes: characters in turn while they fit.
    const auto fill = [&characters](std::size_t length, std::size_t kinds, const char* first) {
        std::string text = std::char_traits<char>::length(first) <= length ? first : "";
        for (std::size_t i = 0; text.size() < length; ++i) {
            const char* next = characters[i % kinds];
            text += text.size() + std::char_traits<char>::length(next) <= length ? next : "a";
        }
        return text;
    };
    for (const std::string& fault : pieces) {
        for (std::size_t offset = 0; offset <= 200; ++offset) {
            for (const std::string& before : {fill(offset, 1, "a"), fill(offset, 1, "\xC3\xA9"), fill(offset, 6, "a")}) {
                for (std::size_t after : {0, 1, 2, 70, 150}) {
                    const std::string text = before + fault + fill(after, after % 2 ? 1 : 6, "a");
                    const char* begin = text.data();
                    const TextCheck expected = CheckTextByCharacter(begin, begin + text.size());
                    const TextCheck check = CheckText(begin, begin + text.size());
                    ASSERT_EQ(check.fault, expected.fault) << offset << ", " << after << ": " << text;
                    ASSERT_EQ(check.stop, expected.stop) << offset << ", " << after << ": " << text;
                }
            }
        }
    }
}

#if defined(__SSE2__) || defined(OLVEX_NEON)
// The sixteen-byte test of ASCII name characters agrees with the table for
// every byte at every place.
TEST(Characters, AsciiNameCharactersAgreeWithTheTable)
{
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned at = 0; at < 16; ++at) {
            char bytes[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
            bytes[at] = static_cast<char>(byte);
# if defined(__SSE2__)
            const unsigned names = AsciiNameCharacters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
# else
            const unsigned names = AsciiNameCharacters(Olvex::NeonBytes::Load(bytes));
# endif
            const bool expected = (sAsciiNames.classes[byte] & NAME) != 0;
            ASSERT_EQ(((names >> at) & 1) != 0, expected) << byte << " at " << at;
            ASSERT_EQ(names | (1u << at), 0xFFFFu) << byte << " at " << at;
        }
    }
}
#endif

TEST(Characters, NamesFollowTheNameProduction)
{
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"a", true},
        {"_x-1.y:z", true},
        {":", true},
        {"\xC3\xA9l\xC3\xA9ment", true}, // élément
        {"\xE6\x95\xB0\xE6\x8D\xAE", true}, // CJK
        {"a\xC2\xB7\xCC\x80", true}, // U+00B7 and U+0300 after the start
        {"\xF0\x90\x80\x80", true}, // U+10000
        {"", false},
        {"1a", false},
        {"-a", false},
        {".a", false},
        {"\xC2\xB7", false}, // U+00B7 cannot start a name
        {"a b", false},
        {"a>", false},
        {"\xC3\x97", false}, // U+00D7, the multiplication sign
        {"a\xE2\x80\x80", false}, // U+2000, a space
        {"a\xC3", false}, // cut short
        {"\xF3\xB0\x80\x80", false}, // U+F0000, beyond the name ranges
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsName(c.name, std::char_traits<char>::length(c.name)), c.valid) << c.name;
}

} // namespace
