#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;

struct NamespaceCase {
    const char* document;
    std::vector<std::string> events;
};

Options WithNamespaces(bool strict)
{
    Options options;
    options.processNamespaces = true;
    options.requireWellFormedness = strict;
    options.allowDocumentType = true;
    return options;
}

// Each document, leniently and strictly, whole and at every split, in UTF-8
// and in UTF-16.
void ExpectEverywhere(const NamespaceCase& namespaceCase, Options options)
{
    ExpectEverySplit(namespaceCase.document, namespaceCase.events, options);
    options.encoding = "UTF-16LE";
    ExpectEverySplit(OlvexTest::Encode(OlvexTest::CodePointsOfUTF8(namespaceCase.document), 2, false),
                     namespaceCase.events, options);
}

const char* const sXML = "{http://www.w3.org/XML/1998/namespace}";

TEST(Namespaces, NamesAreResolvedAndDeclarationsMappedAtEverySplit)
{
    const NamespaceCase cases[] = {
        // The default namespace, and undeclaring it.
        {"<a xmlns='urn:a'><b/><c xmlns=''><d/></c></a>",
         {"map =urn:a", "start {urn:a}a", "start {urn:a}b", "end {urn:a}b", "map =", "start c", "start d", "end d",
          "end c", "unmap ", "end {urn:a}a", "unmap "}},
        // A prefix redeclared inside, and in force again after.
        {"<p:a xmlns:p='urn:1'><p:b xmlns:p='urn:2' p:x='1'/><p:c p:y='2'/></p:a>",
         {"map p=urn:1", "start {urn:1}a", "map p=urn:2", "start {urn:2}b", "attr {urn:2}x=1", "end {urn:2}b",
          "unmap p", "start {urn:1}c", "attr {urn:1}y=2", "end {urn:1}c", "end {urn:1}a", "unmap p"}},
        // Mappings in document order and back in reverse; an unprefixed
        // attribute is in no namespace; a declaration after its use counts.
        {"<a q:x='1' xmlns='urn:d' y='2' xmlns:q='urn:q'>t</a>",
         {"map =urn:d", "map q=urn:q", "start {urn:d}a", "attr {urn:q}x=1", "attr y=2", "text t", "end {urn:d}a",
          "unmap q", "unmap "}},
        // The prefix xml needs no declaration, and may be declared as itself.
        {"<a xml:lang='en'><b xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:space='keep'/></a>",
         {"start a", std::string("attr ") + sXML + "lang=en", "map xml=http://www.w3.org/XML/1998/namespace", "start b",
          std::string("attr ") + sXML + "space=keep", "end b", "unmap xml", "end a"}},
        // References in declarations and values, names beyond ASCII.
        {"<\xC3\xA9:r xmlns:\xC3\xA9='urn:&amp;&#x3A9;' \xC3\xA9:k='&lt;'/>",
         {"map \xC3\xA9=urn:&\xCE\xA9", "start {urn:&\xCE\xA9}r", "attr {urn:&\xCE\xA9}k=<", "end {urn:&\xCE\xA9}r",
          "unmap \xC3\xA9"}},
        // Declarations defaulted from the document type count, and defaults
        // come after the tag's own attributes.
        {"<!DOCTYPE e [<!ATTLIST e xmlns:a CDATA #FIXED 'urn:a' a:y CDATA 'd' xmlns CDATA 'urn:e'>]>"
         "<e a:z='1'><f xmlns=''/></e>",
         {"map a=urn:a", "map =urn:e", "start {urn:e}e", "attr {urn:a}z=1", "attr {urn:a}y=d", "map =", "start f",
          "end f", "unmap ", "end {urn:e}e", "unmap ", "unmap a"}},
        // Elements in an entity's text are read in the scope of the reference.
        {"<!DOCTYPE r [<!ENTITY e '<p:b p:k=\"v\"/>'>]><r xmlns:p='urn:p'>&e;</r>",
         {"map p=urn:p", "start r", "start {urn:p}b", "attr {urn:p}k=v", "end {urn:p}b", "end r", "unmap p"}},
    };
    for (const NamespaceCase& namespaceCase : cases) {
        ExpectEverywhere(namespaceCase, WithNamespaces(false));
        ExpectEverywhere(namespaceCase, WithNamespaces(true));
    }
}

// Names that come again in later tags resolve as their bindings there ask:
// in the same scope, after a declaration went out of scope, when the same
// declaration or another comes again, as an element and as an attribute,
// and names longer than those resolved most often.
TEST(Namespaces, RepeatedNamesFollowTheBindingsInScope)
{
    const std::string uri = "urn:" + std::string(110, 'u');
    const std::string local = "a-local-name-longer-than-forty-bytes-" + std::string(8, 'n');
    const std::string document = "<r xmlns='urn:d'><k k='1' xmlns:p='urn:1'><p:k p:k='2'/></k><k k='3' xmlns:p='urn:1'>"
                                 "<p:k p:k='4'/></k><k xmlns:p='urn:2'><p:k p:k='5'/></k><k/><p:"
        + local + " xmlns:p='" + uri + "' p:" + local + "='6'/><p:" + local + " xmlns:p='urn:3' p:" + local
        + "='7'/></r>";
    ExpectEverywhere(
        {document.c_str(),
         {"map =urn:d",     "start {urn:d}r", "map p=urn:1",     "start {urn:d}k", "attr k=1", "start {urn:1}k",
          "attr {urn:1}k=2", "end {urn:1}k",  "end {urn:d}k",    "unmap p",        "map p=urn:1", "start {urn:d}k",
          "attr k=3",        "start {urn:1}k", "attr {urn:1}k=4", "end {urn:1}k",  "end {urn:d}k", "unmap p",
          "map p=urn:2",     "start {urn:d}k", "start {urn:2}k",  "attr {urn:2}k=5", "end {urn:2}k", "end {urn:d}k",
          "unmap p",         "start {urn:d}k", "end {urn:d}k",    "map p=" + uri,  "start {" + uri + "}" + local,
          "attr {" + uri + "}" + local + "=6", "end {" + uri + "}" + local, "unmap p", "map p=urn:3",
          "start {urn:3}" + local, "attr {urn:3}" + local + "=7", "end {urn:3}" + local, "unmap p", "end {urn:d}r",
          "unmap "}},
        WithNamespaces(true));

    // What a name resolved to before is no excuse later.
    const NamespaceCase faults[] = {
        {"<a xmlns:p='u' xmlns:q='u'><b p:k='1' q:j='2'/><b q:j='1' x='2' p:k='3' p:j='4'/></a>",
         {"map p=u", "map q=u", "start a", "start b", "attr {u}k=1", "attr {u}j=2", "end b",
          "error: Duplicate attribute."}},
        {"<a><b xmlns:p='u'><p:c/></b><p:c/></a>",
         {"start a", "map p=u", "start b", "start {u}c", "end {u}c", "end b", "unmap p",
          "error: Undeclared namespace prefix."}},
    };
    for (const NamespaceCase& fault : faults)
        for (bool strict : {false, true})
            ExpectEverySplit(fault.document, fault.events, WithNamespaces(strict));
}

// An open element's resolved name is found again at its end after more names
// than the resolved names kept came in between; attribute names without a
// colon stay as written, whatever their length.
TEST(Namespaces, ElementEndsAfterManyNamesAndPlainAttributes)
{
    std::string document = "<r xmlns='urn:d'><p:o xmlns:p='urn:p' a='1' abcdefgh='2' abcdefghi='3'>";
    std::vector<std::string> events{"map =urn:d", "start {urn:d}r",  "map p=urn:p",     "start {urn:p}o",
                                    "attr a=1",   "attr abcdefgh=2", "attr abcdefghi=3"};
    for (int i = 0; i < 100; ++i) {
        const std::string name = "n" + std::to_string(i);
        document += "<" + name + " " + name + "='' p:" + name + "=''/>";
        events.insert(
            events.end(),
            {"start {urn:d}" + name, "attr " + name + "=", "attr {urn:p}" + name + "=", "end {urn:d}" + name});
    }
    document += "</p:o></r>";
    events.insert(events.end(), {"end {urn:p}o", "unmap p", "end {urn:d}r", "unmap "});
    ExpectEverySplit(document, events, WithNamespaces(false));
}

// The whole-tag path holds at most 16 attributes; more go through the states.
TEST(Namespaces, ManyAttributesResolveAsFew)
{
    std::string document = "<p:a xmlns:p='urn:p'";
    std::vector<std::string> events{"map p=urn:p", "start {urn:p}a"};
    for (int i = 0; i < 20; ++i) {
        document += " p:k" + std::to_string(i) + "='" + std::to_string(i) + "'";
        events.push_back("attr {urn:p}k" + std::to_string(i) + "=" + std::to_string(i));
    }
    document += "/>";
    events.insert(events.end(), {"end {urn:p}a", "unmap p"});
    ExpectEverySplit(document, events, WithNamespaces(false));
}

TEST(Namespaces, WorkWithNormalizedValuesPiecesAndLimits)
{
    Options options = WithNamespaces(false);
    options.normalizeAttributeValues = true;
    options.textPieceSize = 2;
    options.maximumTokenSize = 8;
    options.maximumDepth = 2;
    ExpectEverySplit("<a xmlns:p='urn:p' p:k=' 1\n2'>text<p:b/></a>",
                     {"map p=urn:p", "start a", "attr {urn:p}k= 1 2", "text te", "text xt", "start {urn:p}b",
                      "end {urn:p}b", "end a", "unmap p"},
                     options);
    // A declaration's value is an attribute value for the limit.
    ExpectEverySplit("<a xmlns:p='urn:long:name'/>", {"error: Token is longer than the maximum size."}, options);
}

// Namespace names and values longer than those copied as they go: bound,
// hidden and found again, as the default namespace and a prefix, read in
// chunks so that they are gathered and whole, with values normalized or not.
TEST(Namespaces, LongNamespaceNamesAndValuesReadAsShortOnes)
{
    const std::string uri = "urn:" + std::string(5000, 'u');
    const std::string other = "urn:" + std::string(6000, 'o');
    const std::string value = std::string(4500, 'v');
    const std::string document = "<p:r xmlns:p='" + uri + "' xmlns='" + other + "' k='" + value
        + "' p:k='1'><c xmlns:p='urn:s'>" + "<p:d/></c><p:e xmlns:q='" + uri + "' q:j='2'/><f xmlns='" + uri
        + "'/></p:r>";
    const std::vector<std::string> expected{"map p=" + uri,
                                            "map =" + other,
                                            "start {" + uri + "}r",
                                            "attr k=" + value,
                                            "attr {" + uri + "}k=1",
                                            "map p=urn:s",
                                            "start {" + other + "}c",
                                            "start {urn:s}d",
                                            "end {urn:s}d",
                                            "end {" + other + "}c",
                                            "unmap p",
                                            "map q=" + uri,
                                            "start {" + uri + "}e",
                                            "attr {" + uri + "}j=2",
                                            "end {" + uri + "}e",
                                            "unmap q",
                                            "map =" + uri,
                                            "start {" + uri + "}f",
                                            "end {" + uri + "}f",
                                            "unmap ",
                                            "end {" + uri + "}r",
                                            "unmap ",
                                            "unmap p"};
    for (const bool strict : {false, true})
        for (const bool normalize : {false, true}) {
            Options options = WithNamespaces(strict);
            options.normalizeAttributeValues = normalize;
            EXPECT_EQ(OlvexTest::ParseWhole(document, options), expected);
            for (const std::vector<std::size_t>& splits :
                 {std::vector<std::size_t>{7}, std::vector<std::size_t>{100, 4000, 9000, 12000, 16000}})
                EXPECT_EQ(OlvexTest::Parse(document, splits, options), expected) << strict << normalize;
        }
}

TEST(Namespaces, WithoutTheOptionNamesStayAsWritten)
{
    ExpectEverySplit("<p:a xmlns:p='urn:p' q:k='1'/>", {"start p:a", "attr xmlns:p=urn:p", "attr q:k=1", "end p:a"});
}

// Every fault, leniently and strictly alike, before any event of its tag.
TEST(Namespaces, FaultsAreRefused)
{
    const struct {
        const char* document;
        const char* error;
    } cases[] = {
        {"<p:a/>", "Undeclared namespace prefix."},
        {"<a p:k='1'/>", "Undeclared namespace prefix."},
        {"<xmlns:a/>", "Undeclared namespace prefix."},
        {"<a:b:c xmlns:a='u'/>", "Invalid qualified name."},
        {"<a :k='1'/>", "Invalid qualified name."},
        {"<a k:='1'/>", "Invalid qualified name."},
        {"<a xmlns:='u'/>", "Invalid qualified name."},
        {"<a xmlns:p=''/>", "Empty namespace name in a prefix declaration."},
        {"<a xmlns:xmlns='u'/>", "Declaration of the prefix 'xmlns'."},
        {"<a xmlns:xml='u'/>", "Invalid binding of the prefix 'xml'."},
        {"<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>", "Invalid binding of the prefix 'xml'."},
        {"<a xmlns='http://www.w3.org/XML/1998/namespace'/>", "Invalid binding of the prefix 'xml'."},
        {"<a xmlns:p='http://www.w3.org/2000/xmlns/'/>", "Binding to the namespace of 'xmlns'."},
        {"<a xmlns='http://www.w3.org/2000/xmlns/'/>", "Binding to the namespace of 'xmlns'."},
        {"<a xmlns:p='u' xmlns:q='u' p:k='1' q:k='2'/>", "Duplicate attribute."},
        {"<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA ''>]><a/>", "Empty namespace name in a prefix declaration."},
        {"<?p:q d?><a/>", "Colon in a processing instruction target."},
        {"<!DOCTYPE a [<!ENTITY p:e 'x'>]><a/>", "Colon in an entity or notation name."},
        {"<!DOCTYPE a [<!ENTITY % p:e 'x'>]><a/>", "Colon in an entity or notation name."},
        {"<!DOCTYPE a [<!NOTATION p:n SYSTEM 'n'>]><a/>", "Colon in an entity or notation name."},
        // A local part and a declared prefix are NCNames; in the document
        // type, the names of elements and attributes are qualified names,
        // the others hold no colon.
        {"<a:9b xmlns:a='u'/>", "Invalid qualified name."},
        {"<a:.b xmlns:a='u'/>", "Invalid qualified name."},
        {"<a:\xCC\x80\x62 xmlns:a='u'/>", "Invalid qualified name."},
        {"<r xmlns:a='u' a:-b='1'/>", "Invalid qualified name."},
        {"<r xmlns:9a='u'/>", "Invalid qualified name."},
        {"<!DOCTYPE doc: []><doc/>", "Invalid qualified name."},
        {"<!DOCTYPE a [<!ELEMENT a:b:c ANY>]><a/>", "Invalid qualified name."},
        {"<!DOCTYPE a [<!ATTLIST d x:y:z CDATA #IMPLIED>]><a/>", "Invalid qualified name."},
        {"<!DOCTYPE a [<!ATTLIST :d x CDATA #IMPLIED>]><a/>", "Invalid qualified name."},
        {"<!DOCTYPE a [<?a:b x?>]><a/>", "Colon in a processing instruction target."},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'e' NDATA n:o>]><a/>", "Colon in an entity or notation name."},
        {"<!DOCTYPE a [<!ATTLIST a n NOTATION (o|n:o) #IMPLIED>]><a/>", "Colon in an entity or notation name."},
    };
    for (const auto& c : cases)
        for (bool strict : {false, true})
            ExpectEverySplit(c.document, {std::string("error: ") + c.error}, WithNamespaces(strict));
}

TEST(Namespaces, QualifiedNamesInTheDocumentTypeAreAccepted)
{
    const NamespaceCase legal{"<!DOCTYPE a:b [<!ELEMENT a:b ANY><!ATTLIST a:b x:y CDATA #IMPLIED n NOTATION (o) 'o'>"
                              "<!NOTATION o SYSTEM 'o'><!ENTITY e SYSTEM 'e' NDATA o><?pi x?>]>"
                              "<a:b xmlns:a='u' xmlns:x='v' x:_y='1' x:\xC3\xA9='2'/>",
                              {"map a=u", "map x=v", "start {u}b", "attr {v}_y=1", "attr {v}\xC3\xA9=2", "attr n=o",
                               "end {u}b", "unmap x", "unmap a"}};
    for (bool strict : {false, true})
        ExpectEverywhere(legal, WithNamespaces(strict));
}

} // namespace
