#include "ParserHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using OlvexTest::ExpectEverySplit;
using OlvexTest::Options;

struct InstructionCase {
    const char* document;
    std::vector<std::string> events;
};

// Before, inside and after the document element, leniently and strictly, at
// every split: the data starts after the white space that follows the
// target, and a "?" that does not end the instruction is data.
TEST(ProcessingInstructions, ReachTheHandlerWithTargetAndData)
{
    const InstructionCase cases[] = {
        {"<?xml version='1.0'?><?xml-stylesheet href='a.xsl'?><a/>",
         {"pi xml-stylesheet|href='a.xsl'", "start a", "end a"}},
        {"<a>x<?t?>y<?u  \t d  ?></a>", {"start a", "text x", "pi t|", "text y", "pi u|d  ", "end a"}},
        {"<a/><?p a?b?c>?>", {"start a", "end a", "pi p|a?b?c>"}},
        {"<a><?t\r\nd?></a>", {"start a", "pi t|d", "end a"}},
    };
    for (const bool strict : {false, true}) {
        Options options;
        options.requireWellFormedness = strict;
        options.recordProcessingInstructions = true;
        for (const InstructionCase& instruction : cases)
            ExpectEverySplit(instruction.document, instruction.events, options);
    }
}

// Those of the internal subset belong to the document type, as its comments
// do; those of an entity's text come out where it is referenced.
TEST(ProcessingInstructions, OfTheDocumentTypeStayThereAndOfEntitiesComeOut)
{
    Options options;
    options.allowDocumentType = true;
    options.recordProcessingInstructions = true;
    ExpectEverySplit("<!DOCTYPE a [<?in subset?><!ENTITY e '<?t d?>'>]><a>&e;</a>",
                     {"start a", "pi t|d", "end a"}, options);
}

TEST(ProcessingInstructions, DataCountsAsATokenForTheLimit)
{
    Options options;
    options.maximumTokenSize = 8;
    options.recordProcessingInstructions = true;
    ExpectEverySplit("<a><?t 12345?></a>", {"start a", "pi t|12345", "end a"}, options);
    ExpectEverySplit("<a><?t 1234567890?></a>", {"start a", "error: Token is longer than the maximum size."}, options);
}

} // namespace
