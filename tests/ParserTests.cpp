/*
 * Tests the push XMLParser through the harness: each Case pairs a document with the event lines a
 * recording handler writes for it, ending in "error: ..." or "conversion error: ..." when the
 * parse throws. ExpectCases parses each document whole, cut once at every byte and cut at every
 * byte, and the harness also replays most parses through a pull reader and a handler of views and
 * compares events and locations. Options switch between the lenient default, required
 * well-formedness, kept whitespace, token limits and several document elements. A few tests drive
 * XMLParser directly to check its error state, its handler reference and exceptions thrown by a
 * handler.
 */
#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OlvexTest::Options;
using OlvexTest::Parse;
using OlvexTest::ParseWhole;
using Events = std::vector<std::string>;

// The expected events list the handler's lines in order, so an error is always the last entry.
struct Case {
    std::string document;
    Events expected;
};

using OlvexTest::ExpectEverySplit;

// An ASSERT failing inside ExpectEverySplit returns only from that helper, so the remaining cases
// still run and report.
void ExpectCases(const std::vector<Case>& cases, const Options& options = Options())
{
    for (const Case& c : cases)
        ExpectEverySplit(c.document, c.expected, options);
}

TEST(Parser, DocumentLevel)
{
    // With default options, processing instructions are not recorded, whitespace and an empty
    // input give no events and no error, and every "<!" form other than a comment is refused as
    // DTD. Any byte outside markup before the root, the three leading bytes of the last case
    // included, is an invalid character.
    ExpectCases({
        {"", {}},
        {" \t\r\n", {}},
        {"<!--c--><?pi x?>", {"comment c"}},
        {"<a/>", {"start a", "end a"}},
        {"  <a/>  ", {"start a", "end a"}},
        {"x<a/>", {"error: Invalid character."}},
        {"<a/>x", {"start a", "end a", "error: Invalid character."}},
        {"<a/><b/>", {"start a", "end a", "error: Only one document element allowed."}},
        {"<a/></a>", {"start a", "end a", "error: Mismatched closing tag."}},
        {"<!DOCTYPE a><a/>", {"error: DTD is not supported."}},
        {"<![CDATA[x]]>", {"error: DTD is not supported."}},
        {"<!-x-->", {"error: DTD is not supported."}},
        {"\xEF\xBB\xBF<a/>", {"error: Invalid character."}},
    });
}

TEST(Parser, MultipleDocumentElementsWhenAllowed)
{
    Options options;
    // Once allowed, roots may follow one another with whitespace, text or comments between them.
    options.allowMultipleDocumentElements = true;
    ExpectCases({{"<a/> <b>t</b><!--c--><c/>",
                  {"start a", "end a", "start b", "text t", "end b", "comment c", "start c", "end c"}}},
                options);
}

TEST(Parser, XMLDeclarationAndProcessingInstructions)
{
    // The first case declares an encoding while the options also name one, so the harness skips
    // its pull and view comparisons. The parser itself gives only element and comment events for
    // all these declarations and instructions.
    ExpectCases({
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", {"start a", "end a"}},
        {" <!--c--> <?xml version='1.0'?><?xml\tversion='1.0' ?><a/>", {"comment c", "start a", "end a"}},
        {"<?xml-stylesheet href='s?x'?><a/>", {"start a", "end a"}},
        {"<?xml?><a/>", {"start a", "end a"}},
        {"<a/><?xml version='1.0'?>", {"start a", "end a"}},
        {"<?pi a?b?><a><?pi a?b?>x<?xml version='1.0'?>y</a>", {"start a", "text x", "text y", "end a"}},
        {"<?XML x?><a/>", {"start a", "end a"}},
    });
}

TEST(Parser, TagsAndAttributes)
{
    // In lenient mode, duplicate attributes are both reported, prefixes stay part of the name, raw
    // tab and newline stay in values and an empty element name is accepted. The start event comes
    // before any attribute error. A close at document level is "Mismatched", a wrong name inside
    // an element is "does not match".
    ExpectCases({
        {"<a x=\"1\" y='2'>t</a>", {"start a", "attr x=1", "attr y=2", "text t", "end a"}},
        {"<a x = \"1\" >t</a >", {"start a", "attr x=1", "text t", "end a"}},
        {"<a x=\"1\"y=\"2\"/>", {"start a", "attr x=1", "attr y=2", "end a"}},
        {"<a x='>\"\t\n' y=\"'\"/>", {"start a", "attr x=>\"\t\n", "attr y='", "end a"}},
        {"<a x='&lt;&#65;&amp;'/>", {"start a", "attr x=<A&", "end a"}},
        {"<a x='' x=''/>", {"start a", "attr x=", "attr x=", "end a"}},
        {"<ns:a ns:x='1'></ns:a>", {"start ns:a", "attr ns:x=1", "end ns:a"}},
        {"<a><b><c/></b><b/></a>", {"start a", "start b", "start c", "end c", "end b", "start b", "end b", "end a"}},
        {"<></>", {"start ", "end "}},
        {"<a x='<'/>", {"start a", "error: Invalid character."}},
        {"<a x/>", {"start a", "error: Malformed XML."}},
        {"<a x y='1'/>", {"start a", "error: Invalid character."}},
        {"<a x=1/>", {"start a", "error: Invalid character."}},
        {"<a/ >", {"start a", "error: Invalid character."}},
        {"<a></ a>", {"start a", "error: Closing tag does not match the opening tag."}},
        {"<a></b>", {"start a", "error: Closing tag does not match the opening tag."}},
        {"<A></a>", {"start A", "error: Closing tag does not match the opening tag."}},
        {"<a></a x>", {"start a", "end a", "error: Invalid character."}},
    });
}

// Inside an element, a start tag that has arrived whole is read in one pass;
// anything unusual in it is left to the reading by parts, which must agree.
TEST(Parser, TagsInsideAnElementReadWholeOrInParts)
{
    std::string sixteen = "<r><a";
    Events sixteenEvents{"start r", "start a"};
    // The loop runs 17 times, and at i == 16 the tag holds exactly 16 attributes and is checked
    // there, so counts of 16 and 17 attributes are both tested.
    for (int i = 0; i < 17; ++i) {
        if (i == 16) {
            // The lambda works on a copy, so sixteenEvents keeps growing without the closing
            // events.
            ExpectCases({{sixteen + "/></r>", [&] {
                              Events events = sixteenEvents;
                              events.insert(events.end(), {"end a", "end r"});
                              return events;
                          }()}});
        }
        // Every value holds "&amp;", so each attribute needs decoding, e.g. n3='&amp;3' gives
        // "attr n3=&3".
        sixteen += " n" + std::to_string(i) + "='&amp;" + std::to_string(i) + "'";
        sixteenEvents.push_back("attr n" + std::to_string(i) + "=&" + std::to_string(i));
    }
    // The closing events are added only once the 17th attribute is in place.
    sixteenEvents.insert(sixteenEvents.end(), {"end a", "end r"});
    // These cases show that a name such as "b>c" is accepted inside an element and that "&#X41;"
    // with an upper-case X is read as decimal and fails in conversion. Attributes read before an
    // error are still reported.
    ExpectCases({
        {sixteen + "/></r>", sixteenEvents},
        {"<r><a x=\"1\"y='2'\n/><b\tx = '&#x20AC;&lt;' >t</b ></r>",
         {"start r", "start a", "attr x=1", "attr y=2", "end a", "start b", "attr x=\xE2\x82\xAC<", "text t", "end b",
          "end r"}},
        {"<r><a b>c='1' d='&quot;&apos;&gt;x&#65;'/><></></r>",
         {"start r", "start a", "attr b>c=1", "attr d=\"'>xA", "end a", "start ", "end ", "end r"}},
        {"<r><a x='1' y='&#X41;'/></r>",
         {"start r", "start a", "attr x=1", "conversion error: Invalid decimal number 'X41'."}},
        {"<r><a x='a&nbsp;b'/></r>", {"start r", "start a", "error: Undefined entity reference."}},
        {"<r><a x='1' y='<'/></r>", {"start r", "start a", "attr x=1", "error: Invalid character."}},
        {"<r><a x/></r>", {"start r", "start a", "error: Malformed XML."}},
        {"<r><a x='1'/ ></r>", {"start r", "start a", "attr x=1", "error: Invalid character."}},
        // End tags: exact, with whitespace, a longer or shorter name.
        {"<r><ab></ab><ab></ab\t><ab></abc></r>",
         {"start r", "start ab", "end ab", "start ab", "end ab", "start ab",
          "error: Closing tag does not match the opening tag."}},
        {"<r><ab></a></r>", {"start r", "start ab", "error: Closing tag does not match the opening tag."}},
    });
}

// Attributes short enough to be found with one look at 16 bytes, and those
// just too long for it: every length of name and value around the limit,
// either quote, a reference anywhere in the value, and the rarer forms.
TEST(Parser, AttributesOfEveryLengthAroundTheShortForm)
{
    // Names of 1 to 16 bytes are crossed with values of 0 to 18 bytes, so each name and value
    // length around the short form is tried.
    std::vector<Case> cases;
    for (std::size_t nameLength = 1; nameLength <= 16; ++nameLength) {
        const std::string name(nameLength, 'n');
        for (std::size_t valueLength = 0; valueLength <= 18; ++valueLength) {
            const std::string value(valueLength, 'v');
            // Odd lengths use a single quote, even ones a double quote.
            const char quote = valueLength % 2 ? '\'' : '"';
            // The reference goes in the middle: a value of 5 'v's becomes "vv&lt;vvv", which
            // decodes to "vv<vvv".
            const std::string withReference = value.substr(0, valueLength / 2) + "&lt;" + value.substr(valueLength / 2);
            const std::string decoded = value.substr(0, valueLength / 2) + "<" + value.substr(valueLength / 2);
            // Each length is tried plain and with a reference. The trailing b='1' checks that
            // reading resumes at the right byte after the value.
            for (const auto& pair : {std::make_pair(value, value), std::make_pair(withReference, decoded)})
                cases.push_back(
                    {"<r><a " + name + "=" + quote + pair.first + quote + " b='1'/></r>",
                     {"start r", "start a", "attr " + name + "=" + pair.second, "attr b=1", "end a", "end r"}});
        }
    }
    // Values with references beyond what a tag read at once decodes, whole
    // and in chunks.
    std::string longValue;
    std::string longDecoded;
    // The 800 pieces make a 4800-byte value decoding to 2400 bytes, and the second loop pass
    // doubles both.
    for (int i = 0; i < 800; ++i) {
        longValue += "ab&lt;";
        longDecoded += "ab<";
    }
    for (const std::string& value : {longValue, longValue + longValue}) {
        const std::string decoded = value.size() > longValue.size() ? longDecoded + longDecoded : longDecoded;
        const std::string document = "<r><a x='" + value + "' y=\"" + value + "\"/></r>";
        std::vector<std::size_t> splits;
        // Cuts fall every 7 bytes from offset 7, so chunk ends land at many points inside
        // references.
        for (std::size_t offset = 7; offset < document.size(); offset += 7)
            splits.push_back(offset);
        // Only the whole input and the 7-byte cuts are tried, not every split, for these long
        // documents.
        for (const auto& cut : {std::vector<std::size_t>{}, splits})
            EXPECT_EQ(Parse(document, cut),
                      (Events{"start r", "start a", "attr x=" + decoded, "attr y=" + decoded, "end a", "end r"}));
    }
    Options strict;
    strict.requireWellFormedness = true;
    // The generated cases run strict first, and the rarer ones are appended only afterwards, so
    // those run only with the lenient default.
    ExpectCases(cases, strict);
    const std::vector<Case> rarer{
        {"<r><a n =\"v\" m= 'w'/></r>", {"start r", "start a", "attr n=v", "attr m=w", "end a", "end r"}},
        {"<r><a n\x01m=\"v\"/></r>", {"start r", "start a", "attr n\x01m=v", "end a", "end r"}},
        {"<r><a\n n='1'  m='2'\tk='3'o='4'  /></r>",
         {"start r", "start a", "attr n=1", "attr m=2", "attr k=3", "attr o=4", "end a", "end r"}},
        {"<r><a n=\"v'w\" m='v\"w'/></r>", {"start r", "start a", "attr n=v'w", "attr m=v\"w", "end a", "end r"}},
        {"<r><a n=\"v<w\"/></r>", {"start r", "start a", "error: Invalid character."}},
        {"<r><a n=v/></r>", {"start r", "start a", "error: Invalid character."}},
    };
    cases.insert(cases.end(), rarer.begin(), rarer.end());
    ExpectCases(cases);
}

// The names of open elements outgrow any first allotment: long names, deep.
TEST(Parser, DeeplyNestedLongNamesCloseInOrder)
{
    std::string document;
    Events expected;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "element-with-a-long-name-" + std::to_string(i);
        document += "<" + name + ">";
        expected.push_back("start " + name);
    }
    for (int i = 59; i >= 0; --i) {
        const std::string name = "element-with-a-long-name-" + std::to_string(i);
        document += "</" + name + ">";
        expected.push_back("end " + name);
    }
    EXPECT_EQ(ParseWhole(document), expected);
    // A close tag after the root has closed ends in "Mismatched closing tag". Only the last event
    // is checked here.
    EXPECT_EQ(ParseWhole(document + "</x>").back(), "error: Mismatched closing tag.");
}

TEST(Parser, CharacterDataAndCDATA)
{
    // By default, text made only of whitespace, from CDATA or a character reference included, is
    // dropped as ignorable. Text with any other character is kept whole with its spaces. An empty
    // CDATA section gives no event, CR bytes stay as they are, and "]]>" in text passes in lenient
    // mode.
    ExpectCases({
        {"<a>x &amp; y</a>", {"start a", "text x & y", "end a"}},
        {"<a>x<!--c-->y</a>", {"start a", "text x", "comment c", "text y", "end a"}},
        {"<a>x<![CDATA[<&>]]>y</a>", {"start a", "text x", "text <&>", "text y", "end a"}},
        {"<a><![CDATA[]]></a>", {"start a", "end a"}},
        {"<a><![CDATA[]]]></a>", {"start a", "text ]", "end a"}},
        {"<a><![CDATA[a]b]]c]]]>x<![CDATA[]]></a>", {"start a", "text a]b]]c]", "text x", "end a"}},
        {"<a><![CDATA[a]b]]c]]]></a>", {"start a", "text a]b]]c]", "end a"}},
        {"<a>]]> > </a>", {"start a", "text ]]> > ", "end a"}},
        {"<a>x\r\ny\r</a>", {"start a", "text x\r\ny\r", "end a"}},
        {"<a> <b/> t </a>", {"start a", "start b", "end b", "text  t ", "end a"}},
        {"<a> <![CDATA[ ]]>&#32;</a>", {"start a", "end a"}},
        {"<a><!x></a>", {"start a", "error: Malformed XML."}},
        {"<a>\xC3\xA9\xE2\x82\xAC</a>", {"start a", "text \xC3\xA9\xE2\x82\xAC", "end a"}},
    });
}

TEST(Parser, WhitespaceIsReportedWhenNotSkipped)
{
    Options options;
    // When whitespace is kept, each run, the CDATA section and the reference each give their own
    // event.
    options.skipIgnorableWhitespace = false;
    ExpectCases({{"<a> <b/>\n<![CDATA[ ]]>&#32;</a>",
                  {"start a", "text  ", "start b", "end b", "text \n", "text  ", "text  ", "end a"}}},
                options);
}

// Whitespace before markup is passed over at once when it is to be skipped;
// whitespace before text, in a run with references, or beyond a limit is
// read as before, and every way gives the same events at every split.
TEST(Parser, IndentationBeforeMarkupIsSkippedOrReported)
{
    // The second case shows whitespace next to text or a reference kept in the same run, while the
    // run before the comment is dropped.
    const std::vector<Case> skipped{
        {"<a>\n  <b/>\n\t<c>x</c>\r\n</a>", {"start a", "start b", "end b", "start c", "text x", "end c", "end a"}},
        {"<a>  \n  x <b/> \n&amp;<!--c--> </a>",
         {"start a", "text   \n  x ", "start b", "end b", "text  \n&", "comment c", "end a"}},
    };
    const std::vector<Case> reported{
        {"<a>\n  <b/>\n\t<c>x</c>\r\n</a>",
         {"start a", "text \n  ", "start b", "end b", "text \n\t", "start c", "text x", "end c", "text \r\n", "end a"}},
    };
    Options options;
    Options strict;
    strict.requireWellFormedness = true;
    Options limited;
    // A limit of 3 bytes lets "\n " (2 bytes) through but not "\n    " (5 bytes), so the second
    // indentation fails even though it would be skipped.
    limited.maximumTokenSize = 3;
    Options kept;
    kept.skipIgnorableWhitespace = false;
    ExpectCases(skipped, options);
    ExpectCases(skipped, strict);
    ExpectCases(reported, kept);
    ExpectCases({{"<a>\n <b/>\n    <b/></a>",
                  {"start a", "start b", "end b", "error: Token is longer than the maximum size."}}},
                limited);
}

TEST(Parser, References)
{
    // The handler sees C strings, so "&#0;" adds nothing visible. Leading zeros of any count are
    // accepted. A number runs to the next semicolon even over markup, as "65 <b/>" shows. A named
    // reference without its semicolon is undefined.
    ExpectCases({
        {"<a>&quot;&apos;&lt;&gt;&amp;</a>", {"start a", "text \"'<>&", "end a"}},
        {"<a>&#65;&#x41;&#x20AC;&#x1F600;&#0;</a>", {"start a", "text AA\xE2\x82\xAC\xF0\x9F\x98\x80", "end a"}},
        // Eight digits and more, either case of hexadecimal digits, controls
        // and noncharacters, in text and in values.
        {"<a>&#00000065;&#000000066;&#x0000004a;&#x00000004B;&#9;&#1;&#xFFFE;</a>",
         {"start a", "text ABJK\t\x01\xEF\xBF\xBE", "end a"}},
        {"<a b='x&#x20ac;y&lt;&#65;&quot;&apos;&amp;&gt;'/>", {"start a", "attr b=x\xE2\x82\xACy<A\"'&>", "end a"}},
        {"<a>&#X41;</a>", {"start a", "conversion error: Invalid decimal number 'X41'."}},
        {"<a>&#65 <b/>;</a>", {"start a", "conversion error: Invalid decimal number '65 <b/>'."}},
        {"<a>&#x;</a>", {"start a", "conversion error: Invalid hexadecimal number ''."}},
        {std::string("<a>&#65\0zz;</a>", 15), {"start a", "conversion error: Invalid decimal number '65?zz'."}},
        {std::string("<a>&#x41\0;</a>", 14), {"start a", "conversion error: Invalid hexadecimal number '41?'."}},
        {"<a>&#xD800;</a>", {"start a", "conversion error: Invalid codepoint U+D800."}},
        {"<a>&#x110000;</a>", {"start a", "conversion error: Invalid codepoint U+110000."}},
        {"<a>&#99999999999;</a>", {"start a", "conversion error: Number out of range '99999999999'."}},
        {"<a>&nbsp;</a>", {"start a", "error: Undefined entity reference."}},
        {"<a>&lt </a>", {"start a", "error: Undefined entity reference."}},
        {"<a>&amp</a>", {"start a", "error: Undefined entity reference."}},
        {"<a>& </a>", {"start a", "error: Undefined entity reference."}},
        {"<a>&</a>", {"start a", "error: Malformed XML."}}, // a named reference waits for five bytes
    });
}

TEST(Parser, Comments)
{
    // Even in lenient mode, "--" inside a comment fails, and so does a comment ending in "--->". A
    // comment opening "<!---" with "->x" after it is accepted.
    ExpectCases({
        {"<!----><a/>", {"comment ", "start a", "end a"}},
        {"<!-- a-b --><a/>", {"comment  a-b ", "start a", "end a"}},
        {"<!--->x--><a/>", {"comment ->x", "start a", "end a"}},
        {"<a><!--<b>&amp;--></a>", {"start a", "comment <b>&amp;", "end a"}},
        {"<!-- a -- b --><a/>", {"error: Invalid character sequence '--' in a comment."}},
        {"<!-- a ---><a/>", {"error: Invalid character sequence '--' in a comment."}},
    });
}

TEST(Parser, IncompleteInputFailsTheFinalCheck)
{
    // Each document stops inside a construct, so the final call finds it unfinished.
    for (const char* document : {"<a>", "<a", "<a x='1'", "<a><!-- c", "<?pi", "<?xml version", "<a>&am", "<a>x",
                                 "<a><![CDATA[x", "<a>&#65", "<a></a", "<"}) {
        Events events = ParseWhole(document);
        ASSERT_FALSE(events.empty()) << document;
        EXPECT_EQ(events.back(), "error: Malformed XML.") << document;
    }
}

TEST(Parser, ErrorStateIsTerminal)
{
    QelBase::SmartPtrI<OlvexTest::RecordingHandler> handler(new OlvexTest::RecordingHandler);
    Olvex::XMLParser parser(handler.Get(), "UTF-8", true, false);
    // The first failure comes from a non-final call, and it is enough to put the parser into its
    // error state.
    EXPECT_THROW(parser.ParseChunk("<a></b>", 7, false), Olvex::Exception);
    // Every later call, final or not, is refused with the same message.
    for (bool final : {false, true}) {
        try {
            parser.ParseChunk("<a/>", 4, final);
            FAIL();
        } catch (const Olvex::Exception& error) {
            EXPECT_STREQ(error.GetMessage(), L"Parser is in error state.");
        }
    }
    try {
        // Even the empty final call is refused, so a caller cannot finish a failed parse cleanly.
        parser.ParseChunk(nullptr, 0, true);
        FAIL();
    } catch (const Olvex::Exception& error) {
        EXPECT_STREQ(error.GetMessage(), L"Parser is in error state.");
    }
}

// A handler that throws ends the parse with its own exception and puts the
// parser into the error state.
class ThrowingHandler : public OlvexTest::RecordingHandler {
public:
    // An int is thrown so that the test can tell it apart from any library exception.
    void EndElement(const char*) override { throw 42; }
};

TEST(Parser, HandlerExceptionsPassThroughUnchanged)
{
    QelBase::SmartPtrI<ThrowingHandler> handler(new ThrowingHandler);
    Olvex::XMLParser parser(handler.Get(), "UTF-8", true, false);
    EXPECT_THROW(parser.ParseChunk("<a></a>", 7, true), int);
    // The handler's exception also left the parser in the error state, so the next call throws a
    // library exception.
    EXPECT_THROW(parser.ParseChunk(nullptr, 0, true), Olvex::Exception);
}

TEST(Parser, HoldsAReferenceToItsHandlerForItsLifetime)
{
    QelBase::SmartPtrI<OlvexTest::RecordingHandler> handler(new OlvexTest::RecordingHandler);
    {
        // A null encoding name is accepted at construction.
        Olvex::XMLParser parser(handler.Get(), nullptr, true, false);
        // The count is two: the test's pointer and the parser's own reference.
        EXPECT_EQ(handler->GetReferenceCount(), 2u);
    }
    EXPECT_EQ(handler->GetReferenceCount(), 1u);
}

TEST(Parser, UnknownEncodingNameFailsConstruction)
{
    // Names are matched exactly, so case, hyphen and a trailing space all matter. The error comes
    // from the constructor, so it is the only event.
    for (const char* name : {"utf-8", "UTF8", "UTF-8 ", "latin1"}) {
        Options options;
        options.encoding = name;
        EXPECT_EQ(ParseWhole("<a/>", options), Events{"error: Unknown encoding '" + std::string(name) + "'."});
    }
}

TEST(Parser, TextAndNamesSpanningManyChunksAreReportedWhole)
{
    const std::string longText(100000, 'x');
    const std::string longName(5000, 'n');
    const std::string document
        = "<" + longName + " k='" + longText + "'>" + longText + "<!--" + longText + "--></" + longName + ">";
    std::vector<std::size_t> splits;
    // Cuts every 997 bytes leave the 5000-byte name and the 100000-byte text, value and comment
    // each spread over many chunks, and each must still arrive as one event.
    for (std::size_t offset = 997; offset < document.size(); offset += 997)
        splits.push_back(offset);
    EXPECT_EQ(Parse(document, splits),
              (Events{"start " + longName, "attr k=" + longText, "text " + longText, "comment " + longText,
                      "end " + longName}));
}

// Text with references is gathered in a bounded area: a run before the first
// reference, decoded text and a run after one may each outgrow it, and the
// chunk ends may cut anywhere around its boundary.
TEST(Parser, TextWithReferencesOutgrowsTheGatheringArea)
{
    const auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string x(5000, 'x');
    const std::string y(5000, 'y');
    const std::vector<Case> cases{
        {"<a>" + x + "&amp;" + y + "</a>", {"start a", "text " + x + "&" + y, "end a"}},
        {"<a>" + repeat("ab&lt;", 3000) + "</a>", {"start a", "text " + repeat("ab<", 3000), "end a"}},
        {"<a>&#x1F600;" + repeat("&#x1F600;z", 1500) + "<b/></a>",
         {"start a", "text \xF0\x9F\x98\x80" + repeat("\xF0\x9F\x98\x80z", 1500), "start b", "end b", "end a"}},
        {"<a>" + repeat("ab&lt;", 2000) + "&nbsp;</a>", {"start a", "error: Undefined entity reference."}},
        {"<a>" + std::string(4094, 'x') + "&#x1F600;" + y + "</a>",
         {"start a", "text " + std::string(4094, 'x') + "\xF0\x9F\x98\x80" + y, "end a"}},
        {"<a> &#32;\n&#x20; </a>", {"start a", "end a"}},
        {"<a>&lt;]]&gt;]]></a>", {"start a", "text <]]>]]>", "end a"}},
        // A run that stops at a "]" (with well-formedness required) is not
        // followed by a reference.
        {"<a>x]apos;y]&lt;</a>", {"start a", "text x]apos;y]<", "end a"}},
    };
    Options strict;
    strict.requireWellFormedness = true;
    for (const Case& c : cases) {
        // There are three split sets: the whole input, cuts every 997 bytes and cuts every 7
        // bytes. Single cuts are appended after them.
        std::vector<std::vector<std::size_t>> splitSets{{}, {}, {}};
        for (std::size_t offset = 997; offset < c.document.size(); offset += 997)
            splitSets[1].push_back(offset);
        for (std::size_t offset = 7; offset < c.document.size(); offset += 7)
            splitSets[2].push_back(offset);
        // With "<a>" taking 3 bytes, the 4094-byte run ends at offset 4097 and the 9-byte
        // reference after it at 4106. Single cuts from 4070 to 4119 fall all around both.
        for (std::size_t offset = 4070; offset < std::min<std::size_t>(4120, c.document.size()); ++offset)
            splitSets.push_back({offset});
        for (const auto& splits : splitSets) {
            EXPECT_EQ(Parse(c.document, splits), c.expected) << c.document.substr(0, 40);
            Events strictEvents = c.expected;
            // Only the case holding "]]>" fails under strict rules. All the others must give the
            // same events either way.
            if (c.document.find("]]>") != std::string::npos)
                strictEvents = {"start a", "error: Invalid character sequence ']]>' in text."};
            EXPECT_EQ(Parse(c.document, splits, strict), strictEvents) << c.document.substr(0, 40);
        }
    }
}

TEST(Parser, NulCharactersNeverTruncateTheAccumulatedText)
{
    // The handler sees a NUL-terminated string; what matters is that the
    // bytes after a U+0000 are kept in the run rather than dropped when a
    // chunk ends inside it.
    const std::string document("<a>x\0y</a><b/>", 14);
    Options options;
    options.allowMultipleDocumentElements = true;
    // The cut at 5 falls just after the NUL, so the chunk ends inside the run that holds it. The
    // text still matches the whole parse, and the handler sees only "x".
    EXPECT_EQ(Parse(document, {5}, options), ParseWhole(document, options));
    EXPECT_EQ(ParseWhole(document, options), (Events{"start a", "text x", "end a", "start b", "end b"}));
}

// Every prefix of a rich document, as a final chunk, must end in a clean
// finish or one of the library's exceptions.
TEST(Parser, EveryPrefixEndsCleanlyOrWithALibraryError)
{
    const std::string documents[] = {
        "<?xml version='1.0'?>\n<!--head--><r a='1' b=\"&lt;&#x20AC;\"><x>t &amp; &#65;</x>"
        "<![CDATA[ <]] ]]><?pi ?><e/></r>\n<!--tail-->",
        "<a><b c='&quot;&apos;'>&gt;\xC3\xA9</b><!----></a>",
    };
    for (const std::string& document : documents) {
        // Each prefix is parsed as a complete input.
        for (std::size_t length = 0; length <= document.size(); ++length) {
            const Events events = ParseWhole(document.substr(0, length));
            if (!events.empty() && events.back().find("error: ") != std::string::npos)
                continue;
            // A prefix may finish without error only when it is empty, whole, or cut just after a
            // '>' or a newline.
            ASSERT_TRUE(length == 0 || length == document.size() || document[length - 1] == '>'
                        || document[length - 1] == '\n')
                << "prefix of " << length << " finished without error";
        }
    }
}

} // namespace

namespace {

// Random damage to a rich document, fed in random chunks: whatever the bytes,
// a parse ends in a clean finish or one of the library's exceptions, and the
// sanitizers see no fault on the way.
TEST(Parser, DamagedDocumentsNeverBreakTheParser)
{
    const std::string original = "<?xml version='1.0'?><!--c--><r a='1' b=\"&lt;&#x20AC;\"><x>t &amp; &#65;</x>"
                                 "<![CDATA[ <]] ]]><?pi ?><e/>\xC3\xA9</r>";
    const char replacements[]
        = {'<', '>', '&', ';', '#', 'x', '/', '!', '-', '?', '[', ']', '\'', '"', '=', ' ', '\0', '\xFF', 'a'};
    // The fixed seed gives the same damaged documents and cuts on every run, so a failure can be
    // repeated.
    unsigned long long state = 12345;
    auto next = [&state](std::size_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33) % bound;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string document = original;
        // From one to four edits: replace one byte, erase one to five bytes, or insert one byte,
        // with inserted and replacing bytes drawn from the replacements table.
        for (std::size_t edits = 1 + next(4); edits > 0; --edits) {
            const std::size_t at = next(document.size());
            switch (next(3)) {
            case 0: document[at] = replacements[next(sizeof replacements)]; break;
            case 1: document.erase(at, 1 + next(5)); break;
            default: document.insert(at, 1, replacements[next(sizeof replacements)]);
            }
        }
        std::vector<std::size_t> splits;
        // Chunks are from 1 to 7 bytes long.
        for (std::size_t offset = next(7) + 1; offset < document.size(); offset += next(7) + 1)
            splits.push_back(offset);
        Options options;
        // Rounds alternate between a named encoding and none.
        options.encoding = round % 2 ? "UTF-8" : nullptr;
        for (bool strict : {false, true}) {
            options.requireWellFormedness = strict;
            const Events whole = ParseWhole(document, options);
            // For every damaged document, the chunked parse must give the same events as the whole
            // parse, in both lenient and strict mode.
            ASSERT_EQ(Parse(document, splits, options), whole) << document;
        }
    }
}

} // namespace
