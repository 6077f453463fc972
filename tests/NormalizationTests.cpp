#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;

struct LineEndCase {
    const char* document;
    std::vector<std::string> events;
};

Options NormalizingLineEnds()
{
    Options options;
    options.normalizeLineEnds = true;
    options.skipIgnorableWhitespace = false;
    return options;
}

// Every line end that reaches a handler is one LF, whichever construct holds
// it and wherever the input is cut; a character reference still gives a CR.
TEST(LineEndNormalization, EveryLineEndIsOneLineFeedAtEverySplit)
{
    const LineEndCase cases[] = {
        {"<a>x\r\ny\rz\n</a>", {"start a", "text x\ny\nz\n", "end a"}},
        {"<a>\r\r\n\r\n\n\r</a>", {"start a", "text \n\n\n\n\n", "end a"}},
        {"<a>x&#13;\r\n&#13;&#10;y</a>", {"start a", "text x\r\n\r\ny", "end a"}},
        {"<a><![CDATA[p\r\nq\r]]></a>", {"start a", "text p\nq\n", "end a"}},
        {"<a k='1\r\n2\r3' l=\"&#13;\r\"/>", {"start a", "attr k=1\n2\n3", "attr l=\r\n", "end a"}},
        {"<!--c\r\nd\r--><a/>\r\n", {"comment c\nd\n", "start a", "end a"}},
        {"<a>\r\n<b>t</b>\r</a>", {"start a", "text \n", "start b", "text t", "end b", "text \n", "end a"}},
        {"<a><?p\r\nd\r\r\ne\r?></a>", {"start a", "pi p|d\n\ne\n", "end a"}},
    };
    Options options = NormalizingLineEnds();
    options.recordProcessingInstructions = true;
    for (const LineEndCase& lineEndCase : cases)
        ExpectEverySplit(lineEndCase.document, lineEndCase.events, options);
}

TEST(LineEndNormalization, ReplacementTextOfEntitiesComesNormalized)
{
    Options options = NormalizingLineEnds();
    options.allowDocumentType = true;
    ExpectEverySplit("<!DOCTYPE a [<!ENTITY e \"1\r\n2&#13;3\">]><a k='&e;'>&e;</a>",
                     {"start a", "attr k=1\n2\r3", "text 1\n2\r3", "end a"}, options);
}

TEST(LineEndNormalization, WithoutTheOptionLineEndsStayAsWritten)
{
    Options options;
    options.skipIgnorableWhitespace = false;
    ExpectEverySplit("<a k='1\r\n'>x\r\ny\r</a>", {"start a", "attr k=1\r\n", "text x\r\ny\r", "end a"}, options);
}

// A CR LF pair split between UTF-16 or UTF-32 chunks is one line end too,
// in every construct.
TEST(LineEndNormalization, HoldsInEveryEncoding)
{
    const std::string document = "<a k='1\r\n2'>x\r\ny\r<!--c\r\r\n--><?p d\r\ne?><![CDATA[\r\n]]></a>";
    const std::vector<std::string> events{"start a",   "attr k=1\n2", "text x\ny\n", "comment c\n\n",
                                          "pi p|d\ne", "text \n",     "end a"};
    for (const auto& [encoding, unitSize, bigEndian] :
         {std::make_tuple("UTF-16LE", 2, false), std::make_tuple("UTF-16BE", 2, true),
          std::make_tuple("UTF-32LE", 4, false), std::make_tuple("UTF-32BE", 4, true)}) {
        Options options = NormalizingLineEnds();
        options.encoding = encoding;
        options.recordProcessingInstructions = true;
        ExpectEverySplit(OlvexTest::Encode(OlvexTest::CodePointsOfUTF8(document), unitSize, bigEndian), events,
                         options);
    }
}

} // namespace

namespace {

struct ValueCase {
    const char* document;
    std::vector<std::string> events;
};

// Literal white space becomes spaces, that of character references stays;
// the text of an entity counts as literal. With line ends normalized too, a
// value reads the same.
TEST(AttributeValueNormalization, LiteralWhitespaceBecomesSpacesAtEverySplit)
{
    const ValueCase cases[] = {
        {"<a k='\t1\r\n2\r3\n'/>", {"start a", "attr k= 1 2 3 ", "end a"}},
        {"<a k=' &#9;&#10;&#13;&#32; '/>", {"start a", "attr k= \t\n\r  ", "end a"}},
        {"<a k='x\r&#10;\ny&amp;\t'/>", {"start a", "attr k=x \n y& ", "end a"}},
        {"<a k='  two  spaces  ' l=\"\r\n\r\n\"/>", {"start a", "attr k=  two  spaces  ", "attr l=  ", "end a"}},
        {"<a>\r\n<b k='a\tb'>t\tu</b></a>", {"start a", "start b", "attr k=a b", "text t\tu", "end b", "end a"}},
    };
    for (const bool lineEnds : {false, true}) {
        Options options;
        options.normalizeAttributeValues = true;
        options.normalizeLineEnds = lineEnds;
        for (const ValueCase& valueCase : cases)
            ExpectEverySplit(valueCase.document, valueCase.events, options);
    }
}

// Declared types other than CDATA are trimmed and collapsed, defaults
// included; the first declaration of an attribute decides its type.
TEST(AttributeValueNormalization, TokenizedTypesAreTrimmedAndCollapsed)
{
    const char* const declarations = "<!DOCTYPE a [<!ATTLIST a i ID #IMPLIED t NMTOKENS ' x\ty ' c CDATA ' x  y '"
                                     " e (p|q) #IMPLIED><!ATTLIST a c NMTOKENS #IMPLIED>"
                                     "<!ENTITY s ' \r\n'>]>";
    const ValueCase cases[] = {
        {"<a i='  id1 ' c=' 1  2 '/>", {"start a", "attr i=id1", "attr c= 1  2 ", "attr t=x y", "end a"}},
        {"<a t=' &#32;x&#9;&s;y&s;' e='\np '/>", {"start a", "attr t=x\t y", "attr e=p", "attr c= x  y ", "end a"}},
    };
    Options options;
    options.normalizeAttributeValues = true;
    options.allowDocumentType = true;
    for (const ValueCase& valueCase : cases)
        ExpectEverySplit(std::string(declarations) + valueCase.document, valueCase.events, options);
    // Without the option, values stay as written.
    ExpectEverySplit(std::string(declarations) + "<a i=' 1 '/>",
                     {"start a", "attr i= 1 ", "attr t= x\ty ", "attr c= x  y ", "end a"}, [] {
                         Options plain;
                         plain.allowDocumentType = true;
                         return plain;
                     }());
}

// Elements in an entity's replacement text have their values normalized too.
TEST(AttributeValueNormalization, AppliesInsideEntityText)
{
    Options options;
    options.normalizeAttributeValues = true;
    options.allowDocumentType = true;
    ExpectEverySplit("<!DOCTYPE a [<!ENTITY e \"<b k='1&#x9;2&#38;#9;3'/>\">]><a>&e;</a>",
                     {"start a", "start b", "attr k=1 2\t3", "end b", "end a"}, options);
    // A CR LF that character references put into an entity's text is two
    // characters, not a line end.
    ExpectEverySplit("<!DOCTYPE a [<!ENTITY e '&#13;&#10;'><!ATTLIST a d CDATA '&#13;&#10;'>]><a k='x&e;y'/>",
                     {"start a", "attr k=x  y", "attr d=  ", "end a"}, options);
}

} // namespace
