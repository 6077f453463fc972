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
    };
    for (const LineEndCase& lineEndCase : cases)
        ExpectEverySplit(lineEndCase.document, lineEndCase.events, NormalizingLineEnds());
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

// A CR LF pair split between UTF-16 or UTF-32 chunks is one line end too.
TEST(LineEndNormalization, HoldsInEveryEncoding)
{
    const std::string document = "<a>x\r\ny\r</a>";
    const std::vector<std::string> events{"start a", "text x\ny\n", "end a"};
    for (const auto& [encoding, unitSize, bigEndian] :
         {std::make_tuple("UTF-16LE", 2, false), std::make_tuple("UTF-16BE", 2, true),
          std::make_tuple("UTF-32LE", 4, false), std::make_tuple("UTF-32BE", 4, true)}) {
        Options options = NormalizingLineEnds();
        options.encoding = encoding;
        ExpectEverySplit(OlvexTest::Encode(OlvexTest::CodePointsOfUTF8(document), unitSize, bigEndian), events,
                         options);
    }
}

} // namespace
