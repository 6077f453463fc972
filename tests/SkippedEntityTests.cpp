#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using OlvexTest::CodePointsOfUTF8;
using OlvexTest::Encode;
using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;
using Events = std::vector<std::string>;

struct Case {
    std::string document;
    Events expected;
    // With namespaces a start tag's events wait for its end, which an error
    // in one of its values does not reach.
    bool failsInStartTag = false;
};

const std::string sExternalSubset = "<!DOCTYPE r SYSTEM 'r.dtd'>";
const std::string sExternalEntity = "<!DOCTYPE r [<!ENTITY ext SYSTEM 'e.xml'><!ENTITY in 'i'>]>";

// References passed over and references refused, in content and in
// attribute values, as the parser's events give them without namespaces.
const std::vector<Case> sCases = {
    // An external parsed entity is never read.
    {sExternalEntity + "<r>a&ext;b</r>", {"start r", "text a", "skip ext", "text b", "end r"}},
    {sExternalEntity + "<r>&ext;&in;</r>", {"start r", "skip ext", "text i", "end r"}},
    {sExternalEntity + "<r a='&ext;'/>", {"start r", "error: Reference to an external entity."}, true},
    {"<?xml version='1.0' standalone='yes'?>" + sExternalEntity + "<r>&ext;</r>", {"start r", "skip ext", "end r"}},
    // Undeclared, with an external subset: passed over, in an attribute
    // value left out and reported before its attribute.
    {sExternalSubset + "<r>&nbsp;x</r>", {"start r", "skip nbsp", "text x", "end r"}},
    {sExternalSubset + "<r a='x&nbsp;y' b='&lt;'/>", {"start r", "skip nbsp", "attr a=xy", "attr b=<", "end r"}},
    {sExternalSubset + "<r><e a='&p;&q;'/></r>", {"start r", "start e", "skip p", "skip q", "attr a=", "end e", "end r"}},
    {"<?xml version='1.0' standalone='no'?>" + sExternalSubset + "<r>&nbsp;</r>", {"start r", "skip nbsp", "end r"}},
    // After a parameter-entity reference, whose declarations are not read.
    {"<!DOCTYPE r [<!ENTITY % pe ''>%pe;<!ENTITY late 'z'>]><r>&late;&pe;</r>",
     {"start r", "skip late", "skip pe", "end r"}},
    // Inside an entity's text, in content and in an attribute value.
    {"<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY e 'a&nbsp;<b/>c'><!ENTITY v 'x&nbsp;y'>]><r v='&v;'>&e;</r>",
     {"start r", "skip nbsp", "attr v=xy", "text a", "skip nbsp", "start b", "end b", "text c", "end r"}},
    // Where Entity Declared applies, the error stays.
    {"<?xml version='1.0' standalone='yes'?>" + sExternalSubset + "<r>&nbsp;</r>",
     {"start r", "error: Undefined entity reference."}},
    {"<?xml version='1.0' standalone='yes'?>" + sExternalSubset + "<r a='&nbsp;'/>",
     {"start r", "error: Undefined entity reference."},
     true},
    {"<!DOCTYPE r [<!ENTITY in 'i'>]><r>&nbsp;</r>", {"start r", "error: Undefined entity reference."}},
    {"<!DOCTYPE r [<!ENTITY in 'i'>]><r a='&nbsp;'/>", {"start r", "error: Undefined entity reference."}, true},
    {"<!DOCTYPE r [<!ENTITY img SYSTEM 'i.gif' NDATA gif><!NOTATION gif SYSTEM 'g'>]><r>&img;</r>",
     {"start r", "error: Reference to an unparsed entity."}},
};

// The options the table is read with, each leniently and strictly.
std::vector<Options> Variants()
{
    std::vector<Options> variants;
    for (bool strict : {false, true}) {
        Options options;
        options.allowDocumentType = true;
        options.requireWellFormedness = strict;
        variants.push_back(options);
        Options pieces = options;
        pieces.textPieceSize = 1;
        variants.push_back(pieces);
        Options normalized = options;
        normalized.normalizeLineEnds = true;
        normalized.normalizeAttributeValues = true;
        normalized.maximumTokenSize = 200;
        normalized.maximumDepth = 8;
        variants.push_back(normalized);
        Options namespaced = options;
        namespaced.processNamespaces = true;
        variants.push_back(namespaced);
    }
    return variants;
}

TEST(SkippedEntity, PassedOverWhereXMLAllowsAndRefusedElsewhere)
{
    for (const Options& options : Variants()) {
        for (const Case& c : sCases) {
            Events expected = c.expected;
            if (options.processNamespaces && c.failsInStartTag)
                expected.erase(expected.begin());
            ExpectEverySplit(c.document, expected, options);
        }
    }
}

TEST(SkippedEntity, LocatedAtTheReference)
{
    Options options;
    options.allowDocumentType = true;
    options.requireWellFormedness = true;
    for (const std::string& document : {sExternalSubset + "<r>ab\n&nbsp;</r>", sExternalSubset + "<r\na='x&nbsp;'/>",
                                        std::string("<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY e 'a&nbsp;'>]><r>&e;</r>")}) {
        const std::size_t at = document.rfind('&');
        const std::size_t lineStart = document.rfind('\n', at) == std::string::npos ? 0 : document.rfind('\n', at) + 1;
        const std::string expected = std::to_string(1 + std::count(document.begin(), document.begin() + at, '\n')) + ":"
            + std::to_string(at - lineStart + 1) + "@" + std::to_string(at);
        const OlvexTest::LocatedEvents located = OlvexTest::PushEvents(document, {}, options, true);
        const auto skip = std::find_if(located.events.begin(), located.events.end(),
                                       [](const std::string& event) { return event.compare(0, 5, "skip ") == 0; });
        ASSERT_NE(skip, located.events.end()) << document;
        EXPECT_EQ(located.locations[static_cast<std::size_t>(skip - located.events.begin())], expected) << document;
    }
}

TEST(SkippedEntity, ReadTheSameInEveryEncoding)
{
    const std::string document = sExternalSubset + "<r a='\xC3\xA9&nbsp;'>&#x1F600;&ext;</r>";
    const Events expected{"start r", "skip nbsp", "attr a=\xC3\xA9", "text \xF0\x9F\x98\x80", "skip ext", "end r"};
    for (int unitSize : {2, 4}) {
        for (bool bigEndian : {false, true}) {
            Options options;
            options.allowDocumentType = true;
            options.requireWellFormedness = true;
            options.encoding = nullptr;
            ExpectEverySplit(Encode(CodePointsOfUTF8(document), unitSize, bigEndian), expected, options);
        }
    }
}

} // namespace
