#include "Olvex/Olvex.h"
#include "RecordingHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

Events Read(const std::string& document, bool requireWellFormedness = false)
{
    QelBase::SmartPtrI<OlvexTest::RecordingHandler> recorder(new OlvexTest::RecordingHandler(true));
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->RequireWellFormedness(requireWellFormedness);
    reader->SetEventHandler(recorder.Get());
    reader->Parse(document.c_str());
    return recorder->events;
}

// With well-formedness required, of the reader and of the writer alike.
std::string Copy(const std::string& document, bool indent, bool requireWellFormedness = false)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> destination = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    writer->EnableIndent(indent);
    writer->RequireWellFormedness(requireWellFormedness);
    writer->Declaration("UTF-8");
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->RequireWellFormedness(requireWellFormedness);
    reader->SetEventHandler(writer.Get());
    reader->Parse(document.c_str());
    const QelBase::ReturnString text = destination->GetContents();
    return std::string(text.Get(), text.GetLength());
}

TEST(RoundTrip, ACopyReadsBackToTheSameEvents)
{
    struct Case {
        std::string document;
        // Indentation adds whitespace beside child elements, which changes
        // text that stands there; element-only content is unaffected.
        bool mixedContent;
    };
    const Case cases[] = {
        {"<a/>", false},
        {"<?xml version='1.0'?><!--head--><r a='1' b=\"x&quot;y\" c='it&apos;s &lt;&amp;&gt;'>t</r><!--tail-->", false},
        {"<r>x &amp; y &lt; z &gt; w ]]&gt; v</r>", false},
        {"<r>x<![CDATA[<&>]]]]><![CDATA[>]]>y</r>", false},
        {"<r k='tab\there&#10;line'>a\r\nb\rc</r>", false},
        {"<r a='abc\txyz' b='a\nb' c='a\r\nb' d='&#9;&#10;&#13;'>&#13;x\r</r>", false},
        {"<\xC3\xA9 \xF0\x90\x80\x80='&#x10FFFF;' _.-:9=''>&#x85;<!-- - --></\xC3\xA9>\r\n<!--after-->", true},
        {"<r>caf\xC3\xA9 &#x20AC; &#x1F600; &#233;</r>", false},
        {"<r><a><b><c>deep</c></b></a><a/><!-- note - with - hyphens --></r>", false},
        {"<ns:r xmlns:ns='urn:x'><ns:e ns:k='v'/></ns:r>", false},
        {"<r>  leading and trailing  <e/>  </r>", true},
    };
    for (const Case& c : cases) {
        for (bool indent : {false, true}) {
            if (indent && c.mixedContent)
                continue;
            for (bool requireWellFormedness : {false, true}) {
                const std::string copy = Copy(c.document, indent, requireWellFormedness);
                EXPECT_EQ(Read(copy, requireWellFormedness), Read(c.document)) << c.document << "\ncopy: " << copy;
                EXPECT_EQ(Copy(copy, indent), copy) << "a copy of a copy is the same text: " << copy;
            }
        }
    }
}

// A reader that follows the recommendation turns a TAB, LF or CR in an
// attribute value into a space and a CR in text into a LF; the copy keeps
// them as references, which every reader decodes to the character itself.
TEST(RoundTrip, ACopyWritesWhitespaceThatReadersReplaceAsReferences)
{
    const struct {
        std::string document;
        std::string copy;
    } cases[] = {
        {"<r k='abc\txyz'/>", "<r k=\"abc&#9;xyz\"/>"},     {"<r k='a\nb'/>", "<r k=\"a&#10;b\"/>"},
        {"<r k='a\r\nb'/>", "<r k=\"a&#13;&#10;b\"/>"},     {"<r k='abc&#9;xyz'/>", "<r k=\"abc&#9;xyz\"/>"},
        {"<r>a\r\nb\rc\n</r>", "<r>a&#13;\nb&#13;c\n</r>"}, {"<r>x&#13;</r>", "<r>x&#13;</r>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Copy(c.document, false), "<?xml version=\"1.0\"?>" + c.copy) << c.document;
}

} // namespace
