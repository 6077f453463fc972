/*
 * Tests the reader's well-formedness checks through the parser harness, feeding each document
 * whole and cut at every split. Well-formed documents must give, with the checks on, exactly the
 * events they give without them; malformed ones must give the listed events ending in the listed
 * error. The same cases run again in UTF-16 and UTF-32 in both byte orders, named or detected, and
 * further tests cover surrogates outside a pair, when a declared encoding is compared, and
 * duplicate attributes among very many.
 */
#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OlvexTest::CodePointsOfUTF8;
using OlvexTest::Encode;
using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;
using OlvexTest::ParseWhole;
using Events = std::vector<std::string>;

// A null encoding leaves the reader to detect it from the bytes.
Options Strict(const char* encoding = "UTF-8")
{
    Options options;
    options.encoding = encoding;
    options.requireWellFormedness = true;
    return options;
}

// Well-formed documents give, with the checks on, exactly the events they
// give without them.
const char* const sWellFormed[] = {
    "<a/>",
    "<?xml version='1.0'?><a/>",
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='no' ?>\n<!--c--><?pi x?>\n<a/>\n<!--d-->",
    "<?xml  version = '1.10'\nencoding='UTF-8'?><a/>",
    "<?xml-stylesheet href='s?x'?><a><?pi?><?pi a?b?></a>",
    "<a:b c:d='1' e = \"2\"\n f='&lt;&#x20AC;&#65;'/>",
    "<\xC3\xA9l\xC3\xA9ment \xE6\x95\xB0='\xF0\x9F\x98\x80'>t\xC3\xA9xt</\xC3\xA9l\xC3\xA9ment>",
    "<a>]]&gt; ] ]] ]]] &amp;&#93;]></a>",
    "<a><![CDATA[ ]]]]><![CDATA[> <& ]]><!-- - -->x\ty\rz\n</a >",
    "<a\tb='1'\r\nc='2'></a\n>",
    "<a>&#x9;&#xA;&#xD;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;</a>",
    // Attribute names alike in length, first and last bytes, short and long,
    // few enough to be compared directly and too many for that.
    "<a ab='1' ba='2' aab='3' aba='4' abcde='5' abcdf='6' abcdefghi='7' abcdefghj='8'/>",
    "<a ab='1' ba='2' aab='3' aba='4' abcde='5' abdce='6' abcdefghi='7' abcdefhgi='8' abcdefghijklmnop='9'"
    " abcdefghijklmnoq='10' abcdefghijklmnopqr='11' abcdefghXjklmnopqr='12' \xC3\xA9t\xC3\xA9='13' "
    "\xC3\xA9t\xC3\xA8='14' b0='' b1='' b2='' b3='' b4='' b5='' b6='' b7='' b8='' b9='' c0='' c1='' c2=''/>",
};

TEST(WellFormedness, WellFormedDocumentsGiveTheSameEventsAtEverySplit)
{
    for (const char* document : sWellFormed) {
        const Events lenient = ParseWhole(document);
        // The lenient parse must not itself end in an error, or the strict comparison would show
        // nothing; compare(0, 6, ...) tests just the prefix.
        ASSERT_TRUE(lenient.empty() || lenient.back().compare(0, 6, "error:") != 0) << document;
        // Checks are on only for the strict run, so any difference shows a check refusing a
        // well-formed document.
        ExpectEverySplit(document, lenient, Strict());
    }
}

struct Case {
    std::string document;
    Events expected;
};

// A start tag with attributes a0 to a(count - 1), and its events followed by
// those of the rest.
std::string ManyAttributes(int count)
{
    // The tag is left open for the caller to finish; a count of two gives "<a a0='' a1=''".
    std::string tag = "<a";
    for (int i = 0; i < count; ++i)
        tag += " a" + std::to_string(i) + "=''";
    return tag;
}

Events ManyAttributeEvents(int count, const Events& rest)
{
    // One "attr aN=" line per attribute of ManyAttributes, followed by whatever the rest of the
    // document gives.
    Events events{"start a"};
    for (int i = 0; i < count; ++i)
        events.push_back("attr a" + std::to_string(i) + "=");
    events.insert(events.end(), rest.begin(), rest.end());
    return events;
}

// Each case is refused with the checks on, at every split.
const std::vector<Case>& MalformedCases()
{
    // Each list ends where the reader stops. Two entries end without an error, so checks must
    // accept a comment after a closed element and a question mark inside a processing
    // instruction's data.
    static const std::vector<Case> cases{
        // Names.
        {"<123/>", {"error: Invalid name."}},
        {"<>x</>", {"error: Invalid name."}},
        {"<a\xC3\x97/>", {"error: Invalid name."}},
        {"<doc 12=\"34\"/>", {"start doc", "error: Invalid name."}},
        {"<? x?><a/>", {"error: Invalid name."}},
        {"<?1x?><a/>", {"error: Invalid name."}},
        // Start tags.
        {"<doc x=\"foo\" x=\"bar\"/>", {"start doc", "attr x=foo", "error: Duplicate attribute."}},
        {"<a abcdefghijklmnopqrs='1' b='2' abcdefghijklmnopqrs='3'/>",
         {"start a", "attr abcdefghijklmnopqrs=1", "attr b=2", "error: Duplicate attribute."}},
        {ManyAttributes(24) + " abcdefghijklmnopqrs='' abcdefghijklmnopqrs=''/>",
         ManyAttributeEvents(24, {"attr abcdefghijklmnopqrs=", "error: Duplicate attribute."})},
        {ManyAttributes(24) + " a7=''/>", ManyAttributeEvents(24, {"error: Duplicate attribute."})},
        {"<a x='1'y='2'/>", {"start a", "attr x=1", "error: Invalid character."}},
        {"<a x='1'/><!-- -->", {"start a", "attr x=1", "end a", "comment  "}},
        // Character data.
        {"<a>]]></a>", {"start a", "error: Invalid character sequence ']]>' in text."}},
        {"<a>x]]]></a>", {"start a", "error: Invalid character sequence ']]>' in text."}},
        {"<a>x\x01</a>", {"start a", "error: Invalid character."}},
        {"<a>\xEF\xBF\xBF</a>", {"start a", "error: Invalid character."}},
        {"<a>\xEF\xBF\xBE</a>", {"start a", "error: Invalid character."}},
        {std::string("<a>\0</a>", 8), {"start a", "error: Invalid character."}},
        {"<a b='\x1B'/>", {"start a", "error: Invalid character."}},
        {"<a\x01/>", {"error: Invalid character."}},
        {"<a><!-- \x02 --></a>", {"start a", "error: Invalid character."}},
        // UTF-8.
        {"<a>\xC3</a>", {"start a", "error: Invalid UTF-8 sequence."}},
        {"<a>\x80</a>", {"start a", "error: Invalid UTF-8 sequence."}},
        {"<a>\xC0\xBC</a>", {"start a", "error: Invalid UTF-8 sequence."}},
        {"<a>\xED\xA0\x80</a>", {"start a", "error: Invalid UTF-8 sequence."}},
        {"<a>\xF4\x90\x80\x80</a>", {"start a", "error: Invalid UTF-8 sequence."}},
        {"<a/>\xE2\x82", {"start a", "end a", "error: Invalid UTF-8 sequence."}},
        // References.
        {"<a>&#0;</a>", {"start a", "error: Invalid character reference."}},
        {"<a>&#xD800;</a>", {"start a", "error: Invalid character reference."}},
        {"<a>&#xFFFE;</a>", {"start a", "error: Invalid character reference."}},
        {"<a b='&#x1;'/>", {"start a", "error: Invalid character reference."}},
        // Comments.
        {"<a><!-- a --- b --></a>", {"start a", "error: Invalid character sequence '--' in a comment."}},
        {"<a><!-- a ---></a>", {"start a", "error: Invalid character sequence '--' in a comment."}},
        // XML declarations and processing instructions.
        {" <?xml version='1.0'?><a/>", {"error: Invalid XML declaration."}},
        {"<!--c--><?xml version='1.0'?><a/>", {"comment c", "error: Invalid XML declaration."}},
        {"<?xml version='1.0'?><?xml version='1.0'?><a/>", {"error: Invalid XML declaration."}},
        {"<a><?xml version='1.0'?></a>", {"start a", "error: Invalid XML declaration."}},
        {"<?XmL x?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml encoding='UTF-8'?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='2.0'?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='1.'?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='1.0\"?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='1.0'encoding='UTF-8'?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='1.0' standalone='maybe'?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='1.0' encoding='8bit'?><a/>", {"error: Invalid XML declaration."}},
        {"<?xml version='1.0' other='x'?><a/>", {"error: Invalid XML declaration."}},
        {"<?pi x?b?><a/>", {"start a", "end a"}},
        {"<?pi?b?><a/>", {"error: Invalid character."}},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", {"error: Unsupported encoding."}},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", {"error: Unsupported encoding."}},
        // The document.
        {"", {"error: No document element."}},
        {" \n", {"error: No document element."}},
        {"<!--c--><?pi x?>", {"comment c", "error: No document element."}},
        {"<a/><b/>", {"start a", "end a", "error: Only one document element allowed."}},
        {"<a/>x", {"start a", "end a", "error: Invalid character."}},
        {"<a>", {"start a", "error: Malformed XML."}},
    };
    return cases;
}

TEST(WellFormedness, MalformedDocumentsAreRefusedAtEverySplit)
{
    // Each case is parsed with the checks on; a split must not change where the error appears.
    for (const Case& c : MalformedCases())
        ExpectEverySplit(c.document, c.expected, Strict());
}

// The same documents in UTF-16 and UTF-32, in both byte orders, named and
// detected: the same events and errors at every split (UTF-8 faults aside,
// which other encodings cannot hold, and the declared encoding, which names
// another one there).
TEST(WellFormedness, EveryEncodingGivesTheSameResultAtEverySplit)
{
    // encoding is the name given to the reader, or null to detect; actual is the name written into
    // any declaration; unitSize is the bytes per code unit.
    struct Variant {
        const char* encoding;
        const char* actual;
        int unitSize;
        bool bigEndian;
    };
    const Variant variants[] = {{"UTF-16LE", "UTF-16", 2, false},
                                {"UTF-16BE", "UTF-16", 2, true},
                                {nullptr, "UTF-16", 2, false},
                                {"UTF-32LE", "UTF-32", 4, false},
                                {nullptr, "UTF-32", 4, true}};
    std::vector<Case> cases;
    for (const char* document : sWellFormed)
        cases.push_back({document, ParseWhole(document)});
    // Cases whose error speaks of UTF-8 or of an encoding are left out, as are the one holding the
    // three bytes EF BF BE and the empty document.
    for (const Case& c : MalformedCases())
        if (c.expected.back().find("UTF-8") == std::string::npos
            && c.expected.back().find("encoding") == std::string::npos
            && c.document.find("\xEF\xBF\xBE") == std::string::npos && !c.document.empty())
            cases.push_back(c);
    for (const Variant& v : variants) {
        for (const Case& c : cases) {
            std::string document = c.document;
            // The first declared UTF-8 name is replaced by the name of the bytes' real encoding,
            // so a detected encoding compared with it still matches.
            for (const std::string utf8 : {"encoding=\"utf-8\"", "encoding='UTF-8'"})
                if (document.find(utf8) != std::string::npos)
                    document.replace(document.find(utf8), utf8.size(), std::string("encoding='") + v.actual + "'");
            Options options = Strict(v.encoding);
            // The declared encoding is compared only when the reader had to detect the encoding.
            options.checkDeclaredEncoding = v.encoding == nullptr;
            SCOPED_TRACE(std::string(v.encoding ? v.encoding : "detected") + ": " + c.document);
            // The document is turned into code points and then into units of the variant's size
            // and byte order.
            ExpectEverySplit(Encode(CodePointsOfUTF8(document), v.unitSize, v.bigEndian), c.expected, options);
        }
    }
}

TEST(WellFormedness, SurrogatesOutsideAPairAreInvalidCharacters)
{
    const std::vector<unsigned int> start = {'<', 'a', '>'};
    const std::vector<unsigned int> end = {'<', '/', 'a', '>'};
    const struct {
        std::vector<unsigned int> units;
        int unitSize;
    } cases[] = {
        {{0xD800, 'x'}, 2}, {{0xDC00}, 2}, {{'x', 0xDBFF}, 2}, {{0xD800}, 4}, {{0xDFFF}, 4},
    };
    for (const auto& c : cases) {
        for (bool bigEndian : {false, true}) {
            std::string units;
            // Each unit is encoded on its own, so a surrogate is written as a raw unit.
            for (unsigned int unit : c.units)
                units += Encode({unit}, c.unitSize == 2 && unit > 0xFFFF ? 2 : c.unitSize, bigEndian);
            const std::string document
                = Encode(start, c.unitSize, bigEndian) + units + Encode(end, c.unitSize, bigEndian);
            ExpectEverySplit(document, {"start a", "error: Invalid character."},
                             Strict(c.unitSize == 2 ? (bigEndian ? "UTF-16BE" : "UTF-16LE")
                                                    : (bigEndian ? "UTF-32BE" : "UTF-32LE")));
        }
    }
    // A high surrogate that the input ends on.
    const std::string cut = Encode({'<', 'a', '/', '>', 0xD83D}, 2, false);
    ExpectEverySplit(cut, {"start a", "end a", "error: Invalid character."}, Strict("UTF-16LE"));
}

TEST(WellFormedness, DeclaredEncodingIsComparedOnlyWhenTheBytesShowedIt)
{
    const std::string declaresUTF16 = "<?xml version='1.0' encoding='UTF-16'?><a/>";
    // With the encoding named and the comparison off, a declaration of UTF-16 over UTF-8 bytes is
    // accepted.
    Options named = Strict();
    named.checkDeclaredEncoding = false;
    EXPECT_EQ(ParseWhole(declaresUTF16, named), (Events{"start a", "end a"}));
    Options detected = Strict(nullptr);
    detected.checkDeclaredEncoding = true;
    // Detected UTF-8 bytes that declare UTF-16 are refused.
    EXPECT_EQ(ParseWhole(declaresUTF16, detected), Events{"error: Unsupported encoding."});
    const std::string littleEndian = Encode(CodePointsOfUTF8(declaresUTF16), 2, false);
    EXPECT_EQ(ParseWhole(littleEndian, detected), (Events{"start a", "end a"}));
    const std::string namesTheOrder
        = Encode(CodePointsOfUTF8("<?xml version='1.0' encoding='utf-16le'?><a/>"), 2, false);
    // A declared name with the byte order, in lower case, matches detected little-endian bytes.
    EXPECT_EQ(ParseWhole(namesTheOrder, detected), (Events{"start a", "end a"}));
    const std::string wrongOrder = Encode(CodePointsOfUTF8("<?xml version='1.0' encoding='UTF-16BE'?><a/>"), 2, false);
    // A declared byte order other than the bytes' own is refused.
    EXPECT_EQ(ParseWhole(wrongOrder, detected), Events{"error: Unsupported encoding."});
}

// The repeat check is linear: a tag with 200,000 distinct attributes parses,
// and a repeat of the first one after them all is found.
TEST(WellFormedness, RepeatedAttributesAreFoundAmongVeryMany)
{
    std::string tag = "<a";
    for (int i = 0; i < 200000; ++i)
        tag += " n" + std::to_string(i) + "=''";
    std::vector<std::size_t> splits;
    // Splits every 64000 bytes cut the tag inside its attributes many times over.
    for (std::size_t end = 64000; end < tag.size(); end += 64000)
        splits.push_back(end);
    Events events = OlvexTest::Parse(tag + "/>", splits, Strict());
    // One start, 200000 attributes and one end.
    ASSERT_EQ(events.size(), 200002u);
    EXPECT_EQ(events.back(), "end a");
    // The repeat of the first name comes only after all the others, so it must still be found
    // after every split.
    events = OlvexTest::Parse(tag + " n0='x'/>", splits, Strict());
    EXPECT_EQ(events.back(), "error: Duplicate attribute.");
    // Four events for start, attribute, end and comment show that the name b does not make the
    // comment fail.
    EXPECT_EQ(ParseWhole("<a b='1'/><!---->", Strict()).size(), 4u) << "the names of one tag do not carry to the next";
}

} // namespace
