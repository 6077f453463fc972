/*
 * Checks how the parser cuts text into pieces and enforces its size and depth limits, using the
 * harness's Parse, ParseWhole and ExpectEverySplit, whose events are strings such as "start a",
 * "text ..." and "error: ...". The piece tests compare the parse of a whole document with parses
 * fed in many splittings, after joining adjacent text events. The limit tests expect a document
 * either to parse as it does without a limit or to stop with the error after the same events at
 * every split, both in UTF-8 and in UTF-16LE.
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
using OlvexTest::Parse;
using OlvexTest::ParseWhole;
using Events = std::vector<std::string>;

// Adjacent text events as one, the way a caller that glues pieces sees them.
Events JoinText(const Events& events)
{
    // Appends each text event to the one before it when both are text, e.g. "text ab" followed by
    // "text c" gives "text abc".
    Events joined;
    for (const std::string& event : events) {
        if (event.compare(0, 5, "text ") == 0 && !joined.empty() && joined.back().compare(0, 5, "text ") == 0)
            joined.back() += event.substr(5);
        else
            joined.push_back(event);
    }
    return joined;
}

bool IsOneCharacter(const std::string& text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    // The length follows from the lead byte: F0 and above means 4 bytes, E0 means 3, C0 means 2,
    // anything else 1.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.size() == length;
}

TEST(TextPieces, PiecesOfEverySizeJoinBackToTheWholeRuns)
{
    // Multi-byte characters of every length sit where pieces of most sizes
    // are cut; references, CDATA and whitespace make runs of their own kinds.
    const std::string document = "<r a='v'>\xC3\xA9t\xE2\x82\xAC\xF0\x9F\x98\x80 plain &amp; &#x20AC;x<b/>  \n "
                                 "<![CDATA[c\xC3\xA9\xF0\x9F\x98\x80<>]]>tail \xE2\x82\xAC</r>";
    Options whole;
    whole.skipIgnorableWhitespace = false;
    // The reference result is one parse of the whole document with whitespace kept, its text runs
    // joined.
    const Events expected = JoinText(ParseWhole(document, whole));
    for (std::size_t size = 1; size <= 40; ++size) {
        Options pieces = whole;
        pieces.textPieceSize = size;
        // Two empty entries are kept, one for no split and one that fills up with every byte
        // split, plus single splits at every seventh offset, chosen by piece size so different
        // offsets are tried.
        std::vector<std::vector<std::size_t>> splittings{{}, {}};
        for (std::size_t split = 1; split < document.size(); ++split) {
            splittings[1].push_back(split);
            if (split % 7 == size % 7)
                splittings.push_back({split});
        }
        for (const auto& splits : splittings) {
            const Events events = Parse(document, splits, pieces);
            for (const std::string& event : events) {
                if (event.compare(0, 5, "text ") != 0)
                    continue;
                const std::string piece = event.substr(5);
                // A piece may pass the size only when it is one whole character, as "€" (three
                // bytes) must be when the size is 1, and it must never begin with a continuation
                // byte (10xxxxxx).
                ASSERT_TRUE(piece.size() <= size || IsOneCharacter(piece)) << size << ": '" << piece << "'";
                ASSERT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "a piece starts inside a character";
            }
            ASSERT_EQ(JoinText(events), expected) << "pieces of " << size << ", " << splits.size() << " splits";
        }
    }
}

TEST(TextPieces, WhitespaceRunsAreDroppedOnlyWhenTheyFitAPiece)
{
    Options options;
    options.textPieceSize = 3;
    // With a piece size of 3, the 3-space run is dropped, but the 4-space run is kept as pieces of
    // 3 and 1; with size 4, runs of 3, 4 and 1 fit and are all dropped.
    ExpectEverySplit(
        "<a>   <b/>    <c/>  x  </a>",
        {"start a", "start b", "end b", "text    ", "text  ", "start c", "end c", "text   x", "text   ", "end a"},
        options);
    options.textPieceSize = 4;
    ExpectEverySplit("<a>   <b/>    <c/>\t</a>", {"start a", "start b", "end b", "start c", "end c", "end a"}, options);
}

struct LimitCase {
    std::string document;
    std::size_t limit;
    // An empty string means the document parses.
    std::string error; // empty: parses
};

TEST(Limits, TokensUpToTheMaximumPassAndLongerOnesFailAtEverySplit)
{
    const std::string tooLong = "error: Token is longer than the maximum size.";
    // Limit 5: "1&amp;345" passes because it counts as "1&345" (five bytes) and "1&amp;3456" fails
    // as six, but "&#x00000041;" fails even though it stands for one character.
    const LimitCase cases[] = {
        {"<abcde/>", 5, ""},
        {"<abcdef/>", 5, tooLong},
        {"<a bcdef='1'/>", 5, ""},
        {"<a bcdefg='1'/>", 5, tooLong},
        {"<a b='12345'/>", 5, ""},
        {"<a b='1&amp;345'/>", 5, ""},
        {"<a b='1&amp;3456'/>", 5, tooLong},
        {"<a><!--12345--></a>", 5, ""},
        {"<a><!--123456--></a>", 5, tooLong},
        {"<a><?pi 123?></a>", 6, ""},
        {"<a><?pi 1234?></a>", 6, tooLong},
        {"<a>12345</a>", 5, ""},
        {"<a>123456</a>", 5, tooLong},
        {"<a>12&lt;45</a>", 5, ""},
        {"<a>12&lt;456</a>", 5, tooLong},
        {"<a><![CDATA[123456]]></a>", 5, tooLong},
        {"<a>&#x00000041;</a>", 5, tooLong},
        {"<abcde></abcdef>", 5, tooLong},
        // Sizes count UTF-8 bytes: three bytes a character here.
        {"<\xE2\x82\xAC\xE2\x82\xAC/>", 6, ""},
        {"<\xE2\x82\xAC\xE2\x82\xAC/>", 5, tooLong},
    };
    for (const LimitCase& c : cases) {
        Options options;
        options.maximumTokenSize = c.limit;
        Events expected = ParseWhole(c.document);
        // For a failing case, the expected events are those of a whole parse under the limit,
        // which must end in the error.
        if (!c.error.empty()) {
            // The events before the failing token, then the error.
            Events before = ParseWhole(c.document, options);
            ASSERT_FALSE(before.empty()) << c.document;
            ASSERT_EQ(before.back(), c.error) << c.document;
            expected = before;
        }
        ExpectEverySplit(c.document, expected, options);
        // UTF-16 holds "€" in two bytes, but the limit counts UTF-8.
        options.encoding = "UTF-16LE";
        // The same code points as UTF-16LE must give the same events, because sizes count UTF-8
        // bytes.
        ExpectEverySplit(Encode(CodePointsOfUTF8(c.document), 2, false), expected, options);
    }
}

TEST(Limits, TextInPiecesHasNoLengthLimit)
{
    Options options;
    options.maximumTokenSize = 4;
    options.textPieceSize = 3;
    // Ten characters in pieces of 3 give pieces of 3, 3, 3 and 1, and the token limit of 4 raises
    // no error.
    EXPECT_EQ(ParseWhole("<a>1234567890</a>", options),
              (Events{"start a", "text 123", "text 456", "text 789", "text 0", "end a"}));
}

// A value far longer than the limit, arriving in chunks, fails once the
// limit is passed rather than after all of it has been read.
TEST(Limits, ALongTokenFailsBeforeTheRestOfItArrives)
{
    QelBase::SmartPtrI<OlvexTest::RecordingHandler> handler(new OlvexTest::RecordingHandler);
    Olvex::XMLParser parser(handler.Get(), "UTF-8", true, false);
    parser.SetMaximumTokenSize(1000);
    // Opens an attribute value that each 700-byte chunk makes longer: 700 bytes fit the limit of
    // 1000, but 1400 bytes do not, so the throw comes on the second chunk and the loop bound is
    // never reached.
    parser.ParseChunk("<a v='", 6, false);
    const std::string chunk(700, 'x');
    int chunks = 0;
    try {
        for (; chunks < 100000; ++chunks)
            parser.ParseChunk(chunk.data(), chunk.size(), false);
    } catch (const Olvex::Exception&) {
    }
    EXPECT_LE(chunks, 2);
}

TEST(Limits, ElementsDeeperThanTheMaximumFail)
{
    Options options;
    // Depth 3 allows a, b and c; d, at the fourth level, fails after "start c" and before any
    // "start d".
    options.maximumDepth = 3;
    ExpectEverySplit(
        "<a><b><c/></b><b><c>t</c></b></a>",
        {"start a", "start b", "start c", "end c", "end b", "start b", "start c", "text t", "end c", "end b", "end a"},
        options);
    ExpectEverySplit("<a><b><c><d/></c></b></a>",
                     {"start a", "start b", "start c", "error: Element is nested deeper than the maximum depth."},
                     options);
}

} // namespace
