/*
 * Checks document type declarations through the parser harness. They are refused unless allowed;
 * otherwise they are read and skipped or reported, refused when malformed, and held to the grammar
 * when reading strictly, content models included. Internal general entities expand in content and
 * in attribute values, attribute defaults follow a tag's own attributes, and DocumentType is also
 * driven directly for tokenized attribute types. Allowing sets the two options most tests vary,
 * and ExpectBothWays runs each case leniently and strictly at every split. ExpectLimit runs the
 * large expansion attacks whole and at two splits. The last tests cover the depth, token and
 * text-piece limits and UTF-16 and UTF-32 input.
 */
#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Olvex::DocumentType;
using OlvexTest::CodePointsOfUTF8;
using OlvexTest::Encode;
using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;
using OlvexTest::Parse;
using OlvexTest::ParseWhole;
using Events = std::vector<std::string>;

// Apart from the document type and strictness, these are the harness's default Options.
Options Allowing(bool strict = false)
{
    Options options;
    options.allowDocumentType = true;
    options.requireWellFormedness = strict;
    return options;
}

struct Case {
    std::string document;
    Events expected;
};

// Every case holds both leniently and strictly, at every split.
void ExpectBothWays(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        ExpectEverySplit(c.document, c.expected, Allowing(false));
        ExpectEverySplit(c.document, c.expected, Allowing(true));
    }
}

TEST(DocumentType, RefusedUnlessAllowed)
{
    // With the default options, even a bare declaration fails before any event.
    ExpectEverySplit("<!DOCTYPE r><r/>", {"error: DTD is not supported."});
    ExpectEverySplit("<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", {"error: DTD is not supported."});
}

TEST(DocumentType, DeclarationsAreReadWholeAndGiveNoEvent)
{
    const Events element{"start r", "end r"};
    // Comments around the declaration are still reported. A quoted literal may hold >, ] and the
    // other quote. A full internal subset yields only t='x', the default that its ATTLIST gives r.
    ExpectBothWays({
        {"<!DOCTYPE r><r/>", element},
        {"<?xml version='1.0'?>\n<!-- c --><?pi x?>\n<!DOCTYPE r>\n<!-- d --><r/>",
         {"comment  c ", "comment  d ", "start r", "end r"}},
        {"<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", element},
        {"<!DOCTYPE r SYSTEM 'a>b]c\"d'><r/>", element},
        {"<!DOCTYPE r PUBLIC \"-//Some//DTD R 1.0//EN\" \"http://example.org/r.dtd\"><r/>", element},
        {"<!DOCTYPE r PUBLIC '-//x' 'file:///etc/passwd' [ ]><r/>", element},
        {"<!DOCTYPE r [\n"
         "  <!ELEMENT r (a|b)*>\n"
         "  <!ELEMENT a EMPTY>\n"
         "  <!ELEMENT b (#PCDATA|a)*>\n"
         "  <!ELEMENT c ANY>\n"
         "  <!ELEMENT d (a,(b|c)?,a+)>\n"
         "  <!ATTLIST r id ID #IMPLIED k CDATA #REQUIRED t (x|y) 'x' n NOTATION (gif) #IMPLIED>\n"
         "  <!ENTITY e1 \"a > ] < ' text\">\n"
         "  <!ENTITY e2 'a \" ]]> text'>\n"
         "  <!ENTITY ext SYSTEM \"ext.xml\">\n"
         "  <!ENTITY pub PUBLIC \"-//x\" 'ext.xml'>\n"
         "  <!ENTITY img SYSTEM 'i.gif' NDATA gif>\n"
         "  <!ENTITY % pe 'x'>\n"
         "  <!ENTITY % pext SYSTEM 'p.ent'>\n"
         "  <!NOTATION gif SYSTEM 'image/gif'>\n"
         "  <!NOTATION png PUBLIC '-//png'>\n"
         "  <!-- a comment with > and ] and <!ENTITY and ' -->\n"
         "  <?pi with > and ] inside?>\n"
         "  %pe;\n"
         "]>\n<r/>",
         {"start r", "attr t=x", "end r"}},
    });
}

// Once, before the document element, with null for each part that is
// absent and the internal subset as written, at every split.
TEST(DocumentType, DeclarationIsReportedWithItsParts)
{
    // The doctype event lists the name, the public id, the system id and the internal subset, with
    // "-" for an absent part. "[]" gives an empty subset, unlike no brackets, and a subset keeps
    // its spaces and newline.
    const Case cases[] = {
        {"<!DOCTYPE r><r/>", {"doctype r|-|-|-", "start r", "end r"}},
        {"<!--c--><!DOCTYPE r SYSTEM 'r.dtd' ><r/>", {"comment c", "doctype r|-|r.dtd|-", "start r", "end r"}},
        {"<!DOCTYPE r PUBLIC \"-//P//EN\"\n'a\"b' [ <!ENTITY e 'x'> <?p?>\n]>\n<r>&e;</r>",
         {"doctype r|-//P//EN|a\"b| <!ENTITY e 'x'> <?p?>\n", "start r", "text x", "end r"}},
        {"<!DOCTYPE r []><r/>", {"doctype r|-|-|", "start r", "end r"}},
    };
    for (const bool strict : {false, true}) {
        Options options = Allowing(strict);
        // recordDocumentType turns on the doctype event, which the other tests do not expect.
        options.recordDocumentType = true;
        for (const Case& c : cases)
            ExpectEverySplit(c.document, c.expected, options);
    }
}

TEST(DocumentType, MalformedOrMisplacedDeclarationsFail)
{
    for (bool strict : {false, true}) {
        // An unterminated subset, and an unterminated literal that swallows the rest, both fail as
        // malformed. A second declaration, or one after the root, is misplaced, and one inside an
        // element is malformed.
        ExpectEverySplit("<!DOCTYPE r [<!ENTITY e 'x'>]", {"error: Malformed XML."}, Allowing(strict));
        ExpectEverySplit("<!DOCTYPE r SYSTEM 'x><r/>", {"error: Malformed XML."}, Allowing(strict));
        ExpectEverySplit("<!DOCTYPE r><!DOCTYPE r><r/>", {"error: Misplaced document type declaration."},
                         Allowing(strict));
        ExpectEverySplit("<r/><!DOCTYPE r>", {"start r", "end r", "error: Misplaced document type declaration."},
                         Allowing(strict));
        ExpectEverySplit("<r><!DOCTYPE r></r>", {"start r", "error: Malformed XML."}, Allowing(strict));
        for (const char* document : {
                 "<!DOCTYPE r [<!FOO r>]><r/>",
                 "<!DOCTYPE r [<!ENTITY e 'x>]><r/>",
                 "<!DOCTYPE r [<!ENTITY e x>]><r/>",
                 "<!DOCTYPE r SYSTEM><r/>",
                 "<!DOCTYPE r [ junk ]><r/>",
                 "<!DOCTYPE r [<!ENTITY e '&#0;'>]><r/>",
                 "<!DOCTYPE r [<!ELEMENT r (a>]><r/>",
                 "<!DOCTYPE r [<!ATTLIST r a CDATA '<'>]><r/>",
             }) {
            // Only the "error: " prefix is checked, since these documents fail with different
            // messages.
            const Events events = ParseWhole(document, Allowing(strict));
            ASSERT_EQ(events.size(), 1u) << document;
            EXPECT_EQ(events[0].compare(0, 7, "error: "), 0) << document;
        }
    }
    // Strictly also the names, the whitespace and the literals.
    for (const char* document : {
             "<!DOCTYPE 1r><r/>",
             "<!DOCTYPE r [<!ELEMENTr EMPTY>]><r/>",
             "<!DOCTYPE rSYSTEM 'x'><r/>",
             "<!DOCTYPE r SYSTEM'x'><r/>",
             "<!DOCTYPE r PUBLIC 'a{b}' 'x'><r/>",
             "<!DOCTYPE r PUBLIC 'a''x'><r/>",
             "<!DOCTYPE r [<!ENTITY e 'a%b'>]><r/>",
             "<!DOCTYPE r [<!ENTITY e 'a&b'>]><r/>",
             "<!DOCTYPE r [<!ENTITY e'x'>]><r/>",
             "<!DOCTYPE r [<!ATTLIST r a FOO #IMPLIED>]><r/>",
             "<!DOCTYPE r [<!-- a -- b -->]><r/>",
             "<!DOCTYPE r [<!ATTLIST r a NOTATION (0x) #IMPLIED>]><r/>",
             "<!DOCTYPE r [<!ATTLIST r a NOTATION (x|-y) #IMPLIED>]><r/>",
         }) {
        // Strictly, bad names, missing whitespace, disallowed public id characters, a bare % or &
        // in an entity value, an unknown attribute type, "--" inside a comment and malformed
        // notation names are all refused.
        EXPECT_EQ(ParseWhole(document, Allowing(true)), Events{"error: Invalid document type declaration."})
            << document;
    }
    // Leniently, the missing space after ELEMENT is passed over.
    EXPECT_EQ(ParseWhole("<!DOCTYPE r [<!ELEMENTr EMPTY>]><r/>", Allowing(false)), (Events{"start r", "end r"}));
    // An enumeration's members are name tokens, a notation type's names.
    EXPECT_EQ(ParseWhole("<!DOCTYPE r [<!ATTLIST r a (0x|y) #IMPLIED b NOTATION (x|y) #IMPLIED>]><r/>", Allowing(true)),
              (Events{"start r", "end r"}));
    // An XML declaration inside the subset is refused as such.
    EXPECT_EQ(ParseWhole("<!DOCTYPE r [<?xml x?>]><r/>", Allowing(true)), Events{"error: Invalid XML declaration."});
}

// DeclaringContent("(a)") gives <!DOCTYPE r [<!ELEMENT r (a)>]><r/>.
std::string DeclaringContent(const std::string& model) { return "<!DOCTYPE r [<!ELEMENT r " + model + ">]><r/>"; }

TEST(DocumentType, ContentModelsThatFollowTheGrammarAreAccepted)
{
    for (const char* model : {
             "EMPTY",
             "ANY",
             "(#PCDATA)",
             "( #PCDATA )",
             "(#PCDATA)*",
             "(#PCDATA|a)*",
             "( #PCDATA | a |b:c| \xC3\xA9t\xC3\xA9 )*",
             "(a)",
             "(a)+",
             "( a ,b? , c* ,d+ )",
             "(a|b|c)?",
             "((a))",
             "(a,(b|c)*,(d,(e|f)+)?)",
             "( ( a | b ) , c )",
             "(\na\t|\rb\n)",
         }) {
        ExpectEverySplit(DeclaringContent(model), {"start r", "end r"}, Allowing(true));
        ExpectEverySplit(DeclaringContent(model), {"start r", "end r"}, Allowing(false));
    }
}

// Leniently only the parentheses are followed, as they always were.
TEST(DocumentType, ContentModelsAgainstTheGrammarAreRefusedStrictly)
{
    for (const char* model : {
             "(#PCDATA)+",
             "(#PCDATA)?",
             "(#PCDATA|a)",
             "(#PCDATA|a)+",
             "(#PCDATA a)*",
             "(#PCDATA,a)*",
             "(#PCDATA|a*)*",
             "(#PCDATA|(a))*",
             "(#PCDATA||a)*",
             "(#PCDATA|a|)*",
             "(a|#PCDATA)*",
             "((#PCDATA))",
             "()",
             "(|)*",
             "(,)",
             "(a b)",
             "(a,b|c)",
             "(a|b,c)",
             "(a,(b)|c)?",
             "(a,)",
             "(,a)",
             "(a||b)",
             "(a *)",
             "((a) ?)",
             "(a*?)",
             "(?a)",
             "((a)(b))",
             "(1a)",
             "(a{b})",
         }) {
        const std::string document = DeclaringContent(model);
        EXPECT_EQ(ParseWhole(document, Allowing(true)), Events{"error: Invalid document type declaration."})
            << document;
        // Leniently, each of these still reads.
        EXPECT_EQ(ParseWhole(document, Allowing(false)), (Events{"start r", "end r"})) << document;
    }
    // Leniently too, the declaration must end where the model does.
    for (const char* model : {"(#PCDATA) *", "(#PCDATA|a) *", "(a)*+"}) {
        // A model followed by a stray occurrence mark does not end where the declaration does, so
        // it fails in both modes.
        for (bool strict : {false, true}) {
            EXPECT_EQ(ParseWhole(DeclaringContent(model), Allowing(strict)),
                      Events{"error: Invalid document type declaration."})
                << model;
        }
    }
}

// A model is checked without recursion: no nesting exhausts the stack.
TEST(DocumentType, DeeplyNestedContentModelsAreChecked)
{
    // A million levels of parentheses are read strictly, and one ")" more unbalances them.
    const std::size_t depth = 1000000;
    const std::string nested = std::string(depth, '(') + "a" + std::string(depth, ')');
    EXPECT_EQ(ParseWhole(DeclaringContent(nested), Allowing(true)), (Events{"start r", "end r"}));
    EXPECT_EQ(ParseWhole(DeclaringContent(nested + ")"), Allowing(true)),
              Events{"error: Invalid document type declaration."});
}

TEST(DocumentType, InternalEntitiesExpandInContent)
{
    // In c, &#38;#60; becomes &#60; when declared and then a text "<" when used. In markup, &#60;
    // already becomes "<" when declared, so its replacement is markup, and the element it opens is
    // unbalanced. The entity first is declared twice, and the first value holds.
    const std::string subset = "<!DOCTYPE r [\n"
                               "<!ENTITY t 'text'>\n"
                               "<!ENTITY m \"<b x='1'>&t;</b><!--c--><?p d?><![CDATA[<&#38;>]]>\">\n"
                               "<!ENTITY n '&t;-&m;-&amp;-&#38;lt;'>\n"
                               "<!ENTITY c 'a&#x20AC;&#38;#60;b'>\n"
                               "<!ENTITY markup 'a&#60;b'>\n"
                               "<!ENTITY first 'one'>\n"
                               "<!ENTITY first 'two'>\n"
                               "]>";
    // &m; brings an element, a comment and a CDATA section between the text pieces "x" and "y". In
    // n, &amp; stays a reference until use, and &#38;lt; ends as "<".
    ExpectBothWays({
        {subset + "<r>[&t;]</r>", {"start r", "text [text]", "end r"}},
        {subset + "<r>&c;</r>", {"start r", "text a\xE2\x82\xAC<b", "end r"}},
        {subset + "<r>&first;</r>", {"start r", "text one", "end r"}},
        {subset + "<r>&markup;</r>", {"start r", "text a", "error: Entity replacement text is not balanced."}},
        {subset + "<r>x&m;y</r>",
         {"start r", "text x", "start b", "attr x=1", "text text", "end b", "comment c", "text <&>", "text y",
          "end r"}},
        {subset + "<r>&n;</r>",
         {"start r", "text text-", "start b", "attr x=1", "text text", "end b", "comment c", "text <&>", "text -&-<",
          "end r"}},
    });
}

TEST(DocumentType, InternalEntitiesJoinAttributeValues)
{
    // In n, &#38;#60; becomes &#60;, and &amp;amp; is kept as written, so the attribute gets "<"
    // and "&amp;". The &#60; in lt-in becomes a literal "<", which an attribute value refuses.
    const std::string subset = "<!DOCTYPE r [\n"
                               "<!ENTITY t 'text'>\n"
                               "<!ENTITY n \"[&t;&#38;#60;&amp;amp;'&quot;]\">\n"
                               "<!ENTITY lt-in \"a&#60;b\">\n"
                               "]>";
    ExpectBothWays({
        {subset + "<r a='&t;' b=\"x&n;y\"/>", {"start r", "attr a=text", "attr b=x[text<&amp;'\"]y", "end r"}},
        {subset + "<r a='&lt-in;'/>", {"start r", "error: Entity in an attribute value holds '<'."}},
    });
}

TEST(DocumentType, ReferencesThatCannotBeExpandedFail)
{
    const std::string subset = "<!DOCTYPE r [\n"
                               "<!ENTITY self 'a&self;'>\n"
                               "<!ENTITY ping 'x&pong;'>\n"
                               "<!ENTITY pong 'y&ping;'>\n"
                               "<!ENTITY ext SYSTEM 'file:///etc/passwd'>\n"
                               "<!ENTITY img SYSTEM 'i.gif' NDATA gif>\n"
                               "<!ENTITY open '<a>'>\n"
                               "<!ENTITY close '</a>'>\n"
                               "<!ENTITY half '<a'>\n"
                               "<!ENTITY % pe 'x'>\n"
                               "%pe;\n"
                               "<!ENTITY late 'z'>\n"
                               "<!NOTATION gif SYSTEM 'g'>\n"
                               "]>";
    // Self and mutual references are caught in content and in attributes, external and unparsed
    // entities are refused, and so is replacement text with unbalanced tags. "&self" without ";"
    // is undefined.
    ExpectBothWays({
        {subset + "<r>&self;</r>", {"start r", "error: Recursive entity reference."}},
        {subset + "<r>&ping;</r>", {"start r", "error: Recursive entity reference."}},
        {subset + "<r a='&ping;'/>", {"start r", "error: Recursive entity reference."}},
        {subset + "<r a='&ext;'/>", {"start r", "error: Reference to an external entity."}},
        {subset + "<r>&img;</r>", {"start r", "error: Reference to an unparsed entity."}},
        {subset + "<r>&open;</a></r>", {"start r", "start a", "error: Entity replacement text is not balanced."}},
        {subset + "<r><a>&close;</r>", {"start r", "start a", "error: Closing tag does not match the opening tag."}},
        {subset + "<r>&half;</r>", {"start r", "error: Entity replacement text is not balanced."}},
        {subset + "<r>&self</r>", {"start r", "error: Undefined entity reference."}},
    });
}

TEST(DocumentType, DefaultsFollowTheTagsOwnAttributes)
{
    const std::string subset = "<!DOCTYPE r [\n"
                               "<!ATTLIST r a CDATA 'one' b CDATA #FIXED \"two\" c CDATA #IMPLIED d CDATA #REQUIRED>\n"
                               "<!ATTLIST r a CDATA 'ignored' e CDATA '&lt;&#65;&t;'>\n"
                               "<!ENTITY t 'T'>\n"
                               "<!ATTLIST e x CDATA 'y'>\n"
                               "<!ENTITY withDefault '<e/>'>\n"
                               "]>";
    // The entity is declared after the declaration that uses it: undefined.
    EXPECT_EQ(ParseWhole(subset + "<r/>", Allowing()), Events{"error: Undefined entity reference."});
    // Here t is declared before use. The first ATTLIST's a wins over 'ignored', b is fixed, c and
    // d give nothing though d is required, and '&lt;&#65;&t;' gives "<AT". The ATTLIST after %pe;
    // is not applied, so z never appears.
    const std::string ordered = "<!DOCTYPE r [\n"
                                "<!ENTITY t 'T'>\n"
                                "<!ATTLIST r a CDATA 'one' b CDATA #FIXED \"two\" c CDATA #IMPLIED d CDATA #REQUIRED>\n"
                                "<!ATTLIST r a CDATA 'ignored' e CDATA '&lt;&#65;&t;'>\n"
                                "<!ATTLIST e x CDATA 'y'>\n"
                                "<!ENTITY withDefault '<e/>'>\n"
                                "<!ENTITY % pe ''>\n"
                                "%pe;\n"
                                "<!ATTLIST e z CDATA 'not processed'>\n"
                                "]>";
    // The defaults reach e whether it is written empty, open and closed, or brought in by an
    // entity; the tag's own x='z' stays as given.
    ExpectBothWays({
        {ordered + "<r/>", {"start r", "attr a=one", "attr b=two", "attr e=<AT", "end r"}},
        {ordered + "<r b='mine' d='x'><e x='z'/><e></e>&withDefault;</r>",
         {"start r", "attr b=mine", "attr d=x", "attr a=one", "attr e=<AT", "start e", "attr x=z", "end e", "start e",
          "attr x=y", "end e", "start e", "attr x=y", "end e", "end r"}},
    });
}

TEST(DocumentType, TheFirstDeclarationOfAnAttributeBinds)
{
    const auto declaring = [](const std::string& declarations) { return "<!DOCTYPE d [" + declarations + "]><d/>"; };
    // The first declaration of a name wins even when it is #IMPLIED or #REQUIRED with no value, in
    // the same ATTLIST or in a later one. A declaration for e does not bind d's a.
    ExpectBothWays({
        {declaring("<!ATTLIST d a CDATA #IMPLIED><!ATTLIST d a CDATA 'x'>"), {"start d", "end d"}},
        {declaring("<!ATTLIST d a CDATA #REQUIRED><!ATTLIST d a CDATA #FIXED 'x'>"), {"start d", "end d"}},
        {declaring("<!ATTLIST d a CDATA #IMPLIED a CDATA 'x'>"), {"start d", "end d"}},
        {declaring("<!ATTLIST d a CDATA 'one' a CDATA #IMPLIED><!ATTLIST d a CDATA 'two'>"),
         {"start d", "attr a=one", "end d"}},
        {declaring("<!ATTLIST d a CDATA #IMPLIED><!ATTLIST d b CDATA 'y' a CDATA 'x'>"),
         {"start d", "attr b=y", "end d"}},
        {declaring("<!ATTLIST e a CDATA #IMPLIED><!ATTLIST d a CDATA 'x'>"), {"start d", "attr a=x", "end d"}},
    });
}

TEST(DocumentType, TokenizedAttributesAreThoseOfEveryTypeButCharacterData)
{
    DocumentType type;
    EXPECT_FALSE(type.HasTokenizedAttributes());
    // Every type but CDATA is tokenized. r's c stays CDATA, and e stays an enumeration, although
    // the second ATTLIST redeclares them.
    type.Read(" r [<!ATTLIST r c CDATA #IMPLIED id ID #REQUIRED ref IDREF #IMPLIED refs IDREFS #IMPLIED"
              " en ENTITY #IMPLIED ens ENTITIES #IMPLIED t NMTOKEN 'x' ts NMTOKENS #FIXED ' x  y '"
              " n NOTATION (gif|png) #IMPLIED e (a|b) 'a'>"
              "<!ATTLIST r c ID #IMPLIED e CDATA #IMPLIED>"
              "<!ATTLIST s id CDATA 'z' c NMTOKEN #IMPLIED>]",
              true);
    EXPECT_TRUE(type.HasTokenizedAttributes());
    for (const char* attribute : {"id", "ref", "refs", "en", "ens", "t", "ts", "n", "e"})
        EXPECT_TRUE(type.IsTokenized("r", attribute)) << attribute;
    EXPECT_FALSE(type.IsTokenized("r", "c"));
    EXPECT_FALSE(type.IsTokenized("r", "undeclared"));
    EXPECT_FALSE(type.IsTokenized("s", "id"));
    EXPECT_TRUE(type.IsTokenized("s", "c"));
    EXPECT_FALSE(type.IsTokenized("undeclared", "id"));
    // r's three defaults belong to t, ts and e, all tokenized; s has the one default id='z', which
    // is not.
    const std::vector<DocumentType::AttributeDefault>* defaults = type.DefaultsOf("r");
    ASSERT_NE(defaults, nullptr);
    ASSERT_EQ(defaults->size(), 3u);
    EXPECT_TRUE((*defaults)[0].tokenized && (*defaults)[1].tokenized && (*defaults)[2].tokenized);
    EXPECT_FALSE(type.DefaultsOf("s")->front().tokenized);

    // Declarations after a parameter entity reference take no effect.
    DocumentType untyped;
    // late follows %pe;, so its ID type is not taken, and the CDATA c alone leaves nothing
    // tokenized.
    untyped.Read(" r [<!ATTLIST r c CDATA 'x'><!ENTITY % pe ''>%pe;<!ATTLIST r late ID #IMPLIED>]", true);
    EXPECT_FALSE(untyped.HasTokenizedAttributes());
    EXPECT_FALSE(untyped.IsTokenized("r", "late"));
}

std::string Repeated(const std::string& text, std::size_t count)
{
    std::string repeated;
    repeated.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// The attack documents are parsed whole and split: the expansion runs to its
// limit on every parse, which makes every split too slow to try.
void ExpectLimit(const std::string& document, const std::string& error)
{
    // The document is parsed whole, then split at a third and at a half: a 300-byte document
    // splits at 100 and 150. Only the last event is compared.
    for (const std::vector<std::size_t>& splits :
         std::vector<std::vector<std::size_t>>{{}, {document.size() / 3, document.size() / 2}}) {
        const Events events = Parse(document, splits, Allowing());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), error);
    }
}

// Twelve levels of ten references each, followed by the given element. The
// innermost entity is 128 bytes long rather than two: the expansion reaches
// the same limit after a 64th of the references, which under the sanitizers
// takes 2 s rather than 28 s.
std::string BillionLaughs(const std::string& element)
{
    // l0 is "ha" 64 times, 128 bytes. Each level multiplies by ten, so &l12; would expand to 128 ×
    // 10^12 bytes.
    std::string document = "<!DOCTYPE r [\n<!ENTITY l0 '" + Repeated("ha", 64) + "'>\n";
    for (int level = 1; level <= 12; ++level) {
        const std::string previous = "&l" + std::to_string(level - 1) + ";";
        document += "<!ENTITY l" + std::to_string(level) + " '" + Repeated(previous, 10) + "'>\n";
    }
    return document + "]>\n" + element;
}

TEST(DocumentType, BillionLaughsStopsAtTheExpansionLimit)
{
    ExpectLimit(BillionLaughs("<r>&l12;</r>"), "error: Entity expansion is too large.");
}

TEST(DocumentType, BillionLaughsInAnAttributeValueStopsAtTheExpansionLimit)
{
    ExpectLimit(BillionLaughs("<r a='&l12;'/>"), "error: Entity expansion is too large.");
}

TEST(DocumentType, QuadraticBlowUpStopsAtTheExpansionLimit)
{
    // A 100000-byte entity is referenced 100000 times, 10^10 bytes from a document of about
    // 600000.
    const std::string document
        = "<!DOCTYPE r [<!ENTITY big '" + std::string(100000, 'x') + "'>]>\n<r>" + Repeated("&big;", 100000) + "</r>";
    ExpectLimit(document, "error: Entity expansion is too large.");
}

TEST(DocumentType, DeepNestingStopsAtTheNestingLimit)
{
    // e0 holds x and each eN refers to e(N−1), so &e39; nests 40 expansions and &e40; nests 41.
    const auto nested = [](int levels) {
        std::string document = "<!DOCTYPE r [\n<!ENTITY e0 'x'>\n";
        for (int level = 1; level < levels; ++level)
            document += "<!ENTITY e" + std::to_string(level) + " '&e" + std::to_string(level - 1) + ";'>\n";
        return document + "]><r>&e" + std::to_string(levels - 1) + ";</r>";
    };
    EXPECT_EQ(ParseWhole(nested(40), Allowing()), (Events{"start r", "text x", "end r"}));
    EXPECT_EQ(ParseWhole(nested(41), Allowing()), (Events{"start r", "error: Entity references nest too deeply."}));
}

TEST(DocumentType, ExpansionKeepsTheOtherLimits)
{
    Options options = Allowing();
    // r and a fit in a depth of 2; the b inside &deep; would be the third level.
    options.maximumDepth = 2;
    const std::string subset = "<!DOCTYPE r [<!ENTITY deep '<a><b/></a>'><!ENTITY long 'abcdefghij'>]>";
    ExpectEverySplit(subset + "<r>&deep;</r>",
                     {"start r", "start a", "error: Element is nested deeper than the maximum depth."}, options);
    options.maximumDepth = 0;
    // With a 12-byte limit, the declaration itself is too long, and the error comes before any
    // event.
    options.maximumTokenSize = 12;
    ExpectEverySplit("<!DOCTYPE r [<!ENTITY e 'x'>]><r/>", {"error: Token is longer than the maximum size."}, options);
    options.maximumTokenSize = 64;
    // Within 64, the two expansions join into one 20-character text. The 50 dots before them make
    // 70 and fail, so expanded text counts toward the token.
    ExpectEverySplit(subset + "<r>&long;&long;</r>", {"start r", "text abcdefghijabcdefghij", "end r"}, options);
    ExpectEverySplit(subset + "<r>" + std::string(50, '.') + "&long;&long;</r>",
                     {"start r", "error: Token is longer than the maximum size."}, options);
    options.maximumTokenSize = 0;
    // Pieces of 4 cut the 13 characters "xy" + "abcdefghij" + "z" into 4, 4, 4 and 1, whatever the
    // entity's bounds.
    options.textPieceSize = 4;
    ExpectEverySplit(subset + "<r>xy&long;z</r>", {"start r", "text xyab", "text cdef", "text ghij", "text z", "end r"},
                     options);
}

TEST(DocumentType, ReadTheSameInEveryEncoding)
{
    // é and € are written as characters and U+1F600 as a reference, so the expected UTF-8 holds
    // two-, three- and four-byte sequences.
    const std::string document = "<!DOCTYPE r [<!ENTITY e '\xC3\xA9&#x1F600;'><!ATTLIST r a CDATA 'd\xE2\x82\xAC'>]>"
                                 "<r>&e;</r>";
    const Events expected{"start r", "attr a=d\xE2\x82\xAC", "text \xC3\xA9\xF0\x9F\x98\x80", "end r"};
    for (int unitSize : {2, 4}) {
        for (bool bigEndian : {false, true}) {
            Options options = Allowing();
            // No encoding is named, so each width and byte order must be recognized from the bytes
            // alone.
            options.encoding = nullptr;
            ExpectEverySplit(Encode(CodePointsOfUTF8(document), unitSize, bigEndian), expected, options);
        }
    }
}

} // namespace
