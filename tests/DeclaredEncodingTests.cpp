/*
 * Checks declared-encoding support through the parser harness and, in the last test, calls
 * DeclaredEncoding::Find directly. Declared builds Options that name no encoding and apply the
 * declared one, with a strictness flag and an optional decoder factory. Most tests run each Case
 * through ExpectEverySplit both leniently and strictly, so the expected events must hold at every
 * chunk boundary and in both modes. The inputs cover built-in single-byte names and aliases,
 * UTF-16 and UTF-32 bytes, characters refused after decoding, and a caller's multi-byte decoder.
 */
#include "Olvex/PrivateSource/DeclaredEncoding.h"
#include "ParserHarness.h"
#include "ToyDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;
using Events = std::vector<std::string>;

// The encoding is left null so that a declaration can take effect; a name set by the caller wins,
// as the second test shows.
Options Declared(bool strict, Olvex::DecoderFactory* decoders = nullptr)
{
    Options options;
    options.encoding = nullptr;
    options.applyDeclaredEncoding = true;
    options.requireWellFormedness = strict;
    options.decoderFactory = decoders;
    return options;
}

// The attributes bring their own leading space: Declaration(" encoding='latin1'") gives <?xml
// version="1.0" encoding='latin1'?>.
std::string Declaration(const std::string& attributes) { return "<?xml version=\"1.0\"" + attributes + "?>"; }

struct Case {
    std::string document;
    Events expected;
};

// Built-in names and aliases in any case, the UTF ones, a contradiction and
// an unknown name, leniently and strictly, at every split.
TEST(DeclaredEncoding, DecodesTheInputInTheEncodingItsDeclarationNames)
{
    // Byte E9 of the body must come out as the UTF-8 pair C3 A9, in the attribute and in the text
    // alike.
    const std::string latin1Body = "<a b='\xE9'>caf\xE9</a>";
    const Events cafe{"start a", "attr b=\xC3\xA9", "text caf\xC3\xA9", "end a"};
    // Names match in any case and through aliases. With no declaration, or no encoding attribute,
    // the input stays UTF-8. UTF-16 and UCS-4 names over these single-byte documents are refused,
    // and so is a byte that the declared encoding leaves undefined.
    const Case cases[] = {
        {Declaration(" encoding=\"ISO-8859-1\"") + latin1Body, cafe},
        {Declaration(" encoding='latin1'") + latin1Body, cafe},
        {Declaration(" encoding = \"iso-8859-1\" standalone='yes'") + latin1Body, cafe},
        {Declaration(" encoding=\"L1\"") + latin1Body, cafe},
        {Declaration(" encoding='Windows-1252'") + "<a>\x80</a>", {"start a", "text \xE2\x82\xAC", "end a"}},
        {Declaration(" encoding='koi8-r'") + "<a>\xC1</a>", {"start a", "text \xD0\xB0", "end a"}},
        {Declaration(" encoding='ISO-8859-7'") + "<\xE1>\xE1</\xE1>",
         {"start \xCE\xB1", "text \xCE\xB1", "end \xCE\xB1"}},
        {Declaration(" encoding='us-ascii'") + "<a>b</a>", {"start a", "text b", "end a"}},
        {Declaration(" encoding='utf-8'") + "<a>caf\xC3\xA9</a>", {"start a", "text caf\xC3\xA9", "end a"}},
        {Declaration("") + "<a>caf\xC3\xA9</a>", {"start a", "text caf\xC3\xA9", "end a"}},
        {"<a>caf\xC3\xA9</a>", {"start a", "text caf\xC3\xA9", "end a"}},
        {Declaration(" encoding='UTF-16'") + "<a/>", {"error: Unsupported encoding 'UTF-16'."}},
        {Declaration(" encoding='ucs-4'") + "<a/>", {"error: Unsupported encoding 'ucs-4'."}},
        {Declaration(" encoding='x-unknown'") + "<a/>", {"error: Unsupported encoding 'x-unknown'."}},
        {Declaration(" encoding='us-ascii'") + "<a>caf\xE9</a>",
         {"start a", "error: Invalid byte for the declared encoding."}},
        {Declaration(" encoding='ISO-8859-3'") + "<a>\xA5</a>",
         {"start a", "error: Invalid byte for the declared encoding."}},
    };
    for (const Case& c : cases) {
        ExpectEverySplit(c.document, c.expected, Declared(false));
        ExpectEverySplit(c.document, c.expected, Declared(true));
    }
}

TEST(DeclaredEncoding, IsNotAppliedByDefaultNorToANamedEncoding)
{
    // A lone E9 is not valid UTF-8, yet it passes through unchanged when the declaration is not
    // applied.
    const std::string document = Declaration(" encoding='ISO-8859-1'") + "<a>\xE9</a>";
    Options lenient;
    lenient.encoding = nullptr;
    ExpectEverySplit(document, {"start a", "text \xE9", "end a"}, lenient);
    Options named = Declared(false);
    // A name set by the caller wins over the declaration even with applyDeclaredEncoding on.
    named.encoding = "UTF-8";
    ExpectEverySplit(document, {"start a", "text \xE9", "end a"}, named);
}

// In UTF-16 and UTF-32 bytes, only a name of the same width and a byte order
// the bytes agree with is accepted.
TEST(DeclaredEncoding, InUTF16AndUTF32OnlyAnAgreeingUTFNameIsAccepted)
{
    // unitSize is the width of a code unit in bytes, 2 or 4; accepted says whether the declared
    // name must be taken.
    const struct {
        int unitSize;
        bool bigEndian;
        const char* name;
        bool accepted;
    } cases[] = {
        {2, false, "UTF-16", true},    {2, false, "utf-16le", true},    {2, true, "UTF-16BE", true},
        {2, true, "ucs-2", true},      {2, false, "UTF-16BE", false},   {2, false, "UTF-8", false},
        {2, true, "ISO-8859-1", false}, {2, false, "x-unknown", false}, {4, false, "UTF-32", true},
        {4, true, "UCS-4", true},      {4, true, "UTF-32LE", false},    {4, false, "UTF-16", false},
    };
    for (const auto& c : cases) {
        // The document is built in UTF-8 and re-encoded, so the declaration itself is written in
        // the units under test. "UTF-16" is taken in little-endian bytes, while "UTF-16BE" in
        // little-endian bytes and any single-byte or other-width name are refused.
        const std::string document = Declaration(std::string(" encoding='") + c.name + "'") + "<a>\xC3\xA9</a>";
        const Events expected = c.accepted
            ? Events{"start a", "text \xC3\xA9", "end a"}
            : Events{std::string("error: Unsupported encoding '") + c.name + "'."};
        const std::string encoded
            = OlvexTest::Encode(OlvexTest::CodePointsOfUTF8(document), c.unitSize, c.bigEndian);
        ExpectEverySplit(encoded, expected, Declared(false));
        ExpectEverySplit(encoded, expected, Declared(true));
    }
}

// Strictly, decoded characters that XML refuses are refused as in UTF-8, and
// a malformed declaration stays the parser's to refuse.
TEST(DeclaredEncoding, StrictReadingRefusesWhatXMLRefusesAfterDecoding)
{
    // The second case has no version, so the strict error concerns the declaration rather than its
    // encoding.
    const Case cases[] = {
        {Declaration(" encoding='latin1'") + "<a>\x01</a>", {"start a", "error: Invalid character."}},
        {"<?xml encoding='latin1'?><a/>", {"error: Invalid XML declaration."}},
        {Declaration(" encoding='x-toy'") + "<a>\x01</a>", {"start a", "error: Invalid character."}},
    };
    // One factory serves every case; each Options only points at it.
    QelBase::SmartPtrI<OlvexTest::ToyDecoderFactory> decoders(new OlvexTest::ToyDecoderFactory);
    for (const Case& c : cases)
        ExpectEverySplit(c.document, c.expected, Declared(true, decoders.Get()));
}

// A caller's decoder for a multi-byte encoding, with its characters and
// shift sequences cut by chunks at every place.
TEST(DeclaredEncoding, ACallersDecoderReadsWhatIsNotBuiltIn)
{
    QelBase::SmartPtrI<OlvexTest::ToyDecoderFactory> decoders(new OlvexTest::ToyDecoderFactory);
    // The first case puts toy characters in a name, an attribute and text, with a ~~ sequence
    // between two of them. A lone \x80 after the root is refused after "end a", at the end of the
    // input, and x-other is refused as unsupported.
    const std::string declaration = Declaration(" encoding='x-toy'");
    // U+4E2D is E4 B8 AD, U+4F41 is E4 BD 81.
    const Case cases[] = {
        {declaration + "<\x81\x41 b='\x80\x2D'>x\x80\x2D~~\x81\x41y</\x81\x41>",
         {"start \xE4\xBD\x81", "attr b=\xE4\xB8\xAD", "text x\xE4\xB8\xAD\xE4\xBD\x81y", "end \xE4\xBD\x81"}},
        {declaration + "<a>\x80\x2D\xC0</a>", {"start a", "error: Invalid byte for the declared encoding."}},
        {declaration + "<a/>\x80", {"start a", "end a", "error: Invalid byte for the declared encoding."}},
        {Declaration(" encoding='x-other'") + "<a/>", {"error: Unsupported encoding 'x-other'."}},
    };
    for (const Case& c : cases) {
        ExpectEverySplit(c.document, c.expected, Declared(false, decoders.Get()));
        ExpectEverySplit(c.document, c.expected, Declared(true, decoders.Get()));
    }
}

TEST(DeclaredEncoding, FindsTheNameOnlyInADeclarationThatHasEnded)
{
    // final says whether the input ends with these bytes; name is the value Find should report for
    // NAME.
    const struct {
        const char* input;
        bool final;
        Olvex::DeclaredEncoding::Outcome outcome;
        const char* name;
    } cases[] = {
        {"<?xm", false, Olvex::DeclaredEncoding::NEED_MORE, ""},
        {"<?xml", false, Olvex::DeclaredEncoding::NEED_MORE, ""},
        {"<?xml", true, Olvex::DeclaredEncoding::NO_NAME, ""},
        {"<?xml-stylesheet?>", false, Olvex::DeclaredEncoding::NO_NAME, ""},
        {"<a encoding='x'/>", false, Olvex::DeclaredEncoding::NO_NAME, ""},
        {"<?xml version='1.0' encoding='x'", false, Olvex::DeclaredEncoding::NEED_MORE, ""},
        {"<?xml version='1.0' encoding='x'", true, Olvex::DeclaredEncoding::NO_NAME, ""},
        {"<?xml version='1.0' encoding='x'?>", false, Olvex::DeclaredEncoding::NAME, "x"},
        {"<?xml version='1.0' myencoding='x'?>", false, Olvex::DeclaredEncoding::NO_NAME, ""},
        {"<?xml version='1.0' encoding=''?>", false, Olvex::DeclaredEncoding::NO_NAME, ""},
    };
    // While the declaration could still grow and more input may follow, Find answers NEED_MORE,
    // and at a final end the same bytes give NO_NAME. A name needs the closing "?>", the target
    // exactly xml, an attribute named exactly encoding, and a value that is not empty.
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(Olvex::DeclaredEncoding::Find(c.input, std::strlen(c.input), 1, false, c.final, name), c.outcome)
            << c.input;
        // The name is compared only for NAME, because the other outcomes report none.
        if (c.outcome == Olvex::DeclaredEncoding::NAME) {
            EXPECT_EQ(name, c.name) << c.input;
        }
    }
}

} // namespace
