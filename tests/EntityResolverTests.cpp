#include "ParserHarness.h"

#include "Olvex/EntityResolver.h"
#include "Olvex/PrivateSource/ExternalEntities.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;
using Events = std::vector<std::string>;

// Serves entities from memory by system identifier, taken against its base,
// and notes every request as "name|public|system|base".
class MemoryResolver : public Olvex::EntityResolver, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit MemoryResolver(std::map<std::string, std::string> files) : files(std::move(files)) { }

    QelBase::ReturnPtrI<Olvex::Source> ResolveEntity(const char* name, const char* publicId, const char* systemId,
                                                     const char* base) override
    {
        requests.push_back(std::string(name) + "|" + (publicId ? publicId : "-") + "|" + systemId + "|" + base);
        const auto found = files.find(Olvex::ExternalEntities::Combine(base, systemId));
        if (found == files.end())
            return QelBase::ReturnPtrI<Olvex::Source>(nullptr);
        return Olvex::CreateMemorySource(found->second.data(), static_cast<unsigned long>(found->second.size()));
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> requests;
};

struct Case {
    std::string document;
    Events expected;
};

// Entities for the table, by path.
const std::map<std::string, std::string> sFiles = {
    {"r.dtd", "<!ENTITY nbsp '&#160;'><!ATTLIST r lang CDATA 'en'><!ENTITY ext SYSTEM 'sub/e.xml'>"},
    {"sub/e.xml", "<?xml version='1.0' encoding='UTF-8'?><b>\xC3\xA9&in;</b>&deeper;"},
    {"d.xml", "d"},
    {"latin.xml", "<?xml encoding='ISO-8859-1'?>caf\xE9"},
    {"utf16.xml", "\xFF\xFE" + OlvexTest::Encode(OlvexTest::CodePointsOfUTF8("<?xml encoding='UTF-16'?>hi"), 2, false)},
    {"cond.dtd", "<!ENTITY % draft 'INCLUDE'><!ENTITY % final 'IGNORE'>"
                 "<![%draft;[<!ENTITY v 'draft'>]]><![ %final; [<!ENTITY v 'final'><![IGNORE[ ]]> ]]>"
                 "<!ENTITY % type 'CDATA'><!ENTITY % mod SYSTEM 'mod.ent'>%mod;"
                 "<!ATTLIST r %attributes; a %type; 'x'><!ELEMENT r (%content;)*>"},
    {"mod.ent", "<?xml encoding='US-ASCII'?><!ENTITY % attributes 'b CDATA \"y\"'><!ENTITY % content '#PCDATA'>"
                "<!ENTITY m '%type;&#38;#60;'>"},
    {"loop1.xml", "<x>&loop2;</x>"},
    {"loop2.xml", "&loop1;"},
    {"bad.xml", "ok\n <1/>"},
    {"open.xml", "<a>"},
};

const std::string sSubset = "<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY in 'i'><!ENTITY deeper SYSTEM 'd.xml'>"
                            "<!ENTITY latin SYSTEM 'latin.xml'><!ENTITY wide SYSTEM 'utf16.xml'>"
                            "<!ENTITY none SYSTEM 'missing.xml'><!ENTITY loop1 SYSTEM 'loop1.xml'>"
                            "<!ENTITY loop2 SYSTEM 'loop2.xml'><!ENTITY bad SYSTEM 'bad.xml'>"
                            "<!ENTITY open SYSTEM 'open.xml'>]>";

const std::vector<Case> sCases = {
    // The external subset declares an entity and a default; an external
    // entity with a text declaration, whose own references resolve against
    // it.
    {sSubset + "<r>a&nbsp;b</r>", {"start r", "attr lang=en", "text a\xC2\xA0" "b", "end r"}},
    {sSubset + "<r lang='fr'>&ext;!</r>",
     {"start r", "attr lang=fr", "start b", "text \xC3\xA9i", "end b", "text d!", "end r"}},
    // The internal subset's declarations bind first.
    {"<!DOCTYPE r SYSTEM 'r.dtd' [<!ENTITY nbsp 'own'><!ATTLIST r lang CDATA 'de'>]><r>&nbsp;</r>",
     {"start r", "attr lang=de", "text own", "end r"}},
    // Other encodings, by declaration and by mark.
    {sSubset + "<r>&latin;&wide;</r>", {"start r", "attr lang=en", "text caf\xC3\xA9hi", "end r"}},
    // None given: passed over as without a resolver.
    {sSubset + "<r>&none;</r>", {"start r", "attr lang=en", "skip none", "end r"}},
    // Still refused in an attribute value.
    {sSubset + "<r a='&ext;'/>", {"start r", "error: Reference to an external entity."}},
    // Recursion through two external entities.
    {sSubset + "<r>&loop1;</r>",
     {"start r", "attr lang=en", "start x", "error: Recursive entity reference. In 'loop2.xml' at line 1, column 1."}},
    // An error inside an entity names it, its line and column.
    {sSubset + "<r>&bad;</r>", {"start r", "attr lang=en", "text ok\n ", "error: Invalid name. In 'bad.xml' at line 2, column 3."}},
    {sSubset + "<r>&open;</r>",
     {"start r", "attr lang=en", "start a", "error: Entity replacement text is not balanced. In 'open.xml' at line 1, column 4."}},
    // Parameter entities: in conditional sections, inside declarations, in
    // entity values, from an external parameter entity.
    {"<!DOCTYPE r SYSTEM 'cond.dtd'><r>&v;&m;</r>", {"start r", "attr b=y", "attr a=x", "text draftCDATA<", "end r"}},
};

std::vector<Options> Variants(Olvex::EntityResolver* resolver)
{
    std::vector<Options> variants;
    for (bool strict : {false, true}) {
        Options options;
        options.allowDocumentType = true;
        options.requireWellFormedness = strict;
        options.entityResolver = resolver;
        variants.push_back(options);
        Options limited = options;
        limited.maximumTokenSize = 400;
        limited.maximumDepth = 8;
        limited.normalizeLineEnds = true;
        limited.normalizeAttributeValues = true;
        variants.push_back(limited);
    }
    return variants;
}

TEST(EntityResolver, ReadsTheExternalSubsetAndEntities)
{
    QelBase::SmartPtrI<MemoryResolver> resolver(new MemoryResolver(sFiles));
    for (const Options& options : Variants(resolver.Get())) {
        for (const Case& c : sCases) {
            Events expected = c.expected;
            // Leniently names are not checked.
            if (!options.requireWellFormedness && c.document.find("&bad;") != std::string::npos)
                expected = {"start r", "attr lang=en", "text ok\n ", "start 1", "end 1", "end r"};
            ExpectEverySplit(c.document, expected, options);
        }
    }
}

TEST(EntityResolver, AsksOnceWithIdentifiersAndBase)
{
    QelBase::SmartPtrI<MemoryResolver> resolver(new MemoryResolver(sFiles));
    Options options;
    options.allowDocumentType = true;
    options.entityResolver = resolver.Get();
    OlvexTest::PushEvents("<!DOCTYPE r PUBLIC '-//P//X' 'r.dtd' [<!ENTITY in 'i'><!ENTITY deeper SYSTEM 'd.xml'>]>"
                          "<r>&ext;&ext;</r>",
                          {}, options, true);
    EXPECT_EQ(resolver->requests,
              (Events{"|-//P//X|r.dtd|", "ext|-|sub/e.xml|r.dtd", "deeper|-|d.xml|"}));
}

TEST(EntityResolver, LimitsHoldForResolvedText)
{
    // A billion laughs over the external subset. The innermost entity is long
    // enough that the limit comes after a 16th of the references, and short
    // enough that no declaration is longer than the token size below.
    std::string laughs = "<!ENTITY l0 '" + std::string(64, 'h') + "'>";
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + std::string() + [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k)
                ten += "&l" + std::to_string(i - 1) + ";";
            return ten;
        }() + "'>";
    // And over parameter entities in entity values.
    std::string values = "<!ENTITY % p0 'haha'>";
    for (int i = 1; i < 12; ++i) {
        values += "<!ENTITY % p" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k)
            values += "%p" + std::to_string(i - 1) + ";";
        values += "'>";
    }
    QelBase::SmartPtrI<MemoryResolver> resolver(new MemoryResolver(
        {{"laughs.dtd", laughs}, {"values.dtd", values}, {"self.ent", "<!ENTITY % again SYSTEM 'self.ent'>%again;"}}));
    Options options;
    options.allowDocumentType = true;
    options.requireWellFormedness = true;
    options.entityResolver = resolver.Get();
    EXPECT_EQ(OlvexTest::ParseWhole("<!DOCTYPE r SYSTEM 'laughs.dtd'><r>&l11;</r>", options),
              (Events{"start r", "error: Entity expansion is too large."}));
    EXPECT_EQ(OlvexTest::ParseWhole("<!DOCTYPE r SYSTEM 'values.dtd'><r/>", options),
              (Events{"error: Entity expansion is too large. In 'values.dtd' at line 1, column 383."}));
    EXPECT_EQ(OlvexTest::ParseWhole("<!DOCTYPE r SYSTEM 'self.ent'><r/>", options),
              (Events{"error: Recursive entity reference. In 'self.ent' at line 1, column 43."}));
    // The maximum token size bounds each entity's text.
    options.maximumTokenSize = 100;
    EXPECT_EQ(OlvexTest::ParseWhole("<!DOCTYPE r SYSTEM 'laughs.dtd'><r/>", options),
              (Events{"error: Token is longer than the maximum size."}));
}

// Undeclared entities in a default value, where Entity Declared does not
// hold, are left out and reported with the attribute it gives.
TEST(EntityResolver, UndeclaredInADefaultValuePassedOver)
{
    for (bool namespaces : {false, true}) {
        Options options;
        options.allowDocumentType = true;
        options.requireWellFormedness = true;
        options.processNamespaces = namespaces;
        ExpectEverySplit("<!DOCTYPE r SYSTEM 'r.dtd' [<!ATTLIST r a CDATA 'x&u;y'>]><r/>",
                         {"start r", "skip u", "attr a=xy", "end r"}, options);
        ExpectEverySplit("<?xml version='1.0' standalone='yes'?><!DOCTYPE r SYSTEM 'r.dtd' [<!ATTLIST r a CDATA "
                         "'x&u;y'>]><r/>",
                         {"error: Undefined entity reference."}, options);
    }
}

} // namespace
