#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps every chunk apart, so that tests see where the text was cut as well
// as the text itself. It can be told to fail the next few chunks.
template <class DestinationInterface, class CharType>
class RecordingDestination : public DestinationInterface, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void OutputChunk(const CharType* data, unsigned long length) override
    {
        if (failures > 0) {
            --failures;
            throw QelBase::ExceptionImpl<Olvex::Exception>(L"Disk full.");
        }
        chunks.emplace_back(data, length);
    }

    std::vector<std::basic_string<CharType>> chunks;
    int failures = 0;
};

struct UTF8Flavour {
    static constexpr const char* name = "UTF8";
    using Char = char;
    using Writer = Olvex::UTF8Writer;
    using Destination = RecordingDestination<Olvex::UTF8Destination, char>;
    static QelBase::ReturnPtrI<Writer> Create(Olvex::UTF8Destination* destination)
    {
        return Olvex::CreateUTF8Writer(destination);
    }
};

struct WideCharFlavour {
    static constexpr const char* name = "WideChar";
    using Char = wchar_t;
    using Writer = Olvex::WideCharWriter;
    using Destination = RecordingDestination<Olvex::WideCharDestination, wchar_t>;
    static QelBase::ReturnPtrI<Writer> Create(Olvex::WideCharDestination* destination)
    {
        return Olvex::CreateWideCharWriter(destination);
    }
};

// One writer call, spelled in ASCII and widened for the wide writer.
struct Call {
    enum Operation { Start, Attribute, Text, Raw, Comment, End, Declaration, Indent } operation;
    std::string first;
    std::string second;
};

Call Start(const std::string& name) { return {Call::Start, name, ""}; }
Call Attribute(const std::string& name, const std::string& value) { return {Call::Attribute, name, value}; }
Call Text(const std::string& text) { return {Call::Text, text, ""}; }
Call Raw(const std::string& text) { return {Call::Raw, text, ""}; }
Call Comment(const std::string& text) { return {Call::Comment, text, ""}; }
Call End(const std::string& name) { return {Call::End, name, ""}; }
Call Declaration(const std::string& argument = "") { return {Call::Declaration, argument, ""}; }
Call Indent(bool enable = true) { return {Call::Indent, enable ? "on" : "", ""}; }

struct ChunkCase {
    const char* behaviour;
    std::vector<Call> calls;
    std::vector<std::string> chunks;
};

const std::string declaration = "<?xml version=\"1.0\"?>";

const std::vector<ChunkCase> chunkCases = {
    {"worked example with indentation",
     {Indent(), Declaration(), Start("a"), Attribute("k", "v"), Start("b"), Text("x"), End("b"), Start("c"), End("c"),
      Comment("n"), End("a")},
     {declaration + "\n", "<a", " k=\"v\"", ">\n\t<b", ">x", "</b>", "\n\t<c", "/>", "\n\t<!--n-->", "\n</a>"}},
    {"worked example without indentation",
     {Declaration(), Start("a"), Attribute("k", "v"), Start("b"), Text("x"), End("b"), Start("c"), End("c"),
      Comment("n"), End("a")},
     {declaration, "<a", " k=\"v\"", "><b", ">x", "</b>", "<c", "/>", "<!--n-->", "</a>"}},
    {"an element without content takes the short form", {Start("a"), End("a")}, {"<a", "/>"}},
    {"empty text still closes the start tag", {Start("a"), Text(""), End("a")}, {"<a", ">", "</a>"}},
    {"empty raw text closes the start tag and passes an empty chunk", {Start("a"), Raw("")}, {"<a", ">", ""}},
    {"raw text is neither escaped nor gathered with the closing bracket",
     {Start("a"), Raw("<b>&amp;</b>"), End("a")},
     {"<a", ">", "<b>&amp;</b>", "</a>"}},
    {"each text escape is a chunk of its own", {Text("a<b&c")}, {"a", "&lt;", "b", "&amp;", "c"}},
    {"an escape first in the text follows the closing bracket alone", {Start("a"), Text("<")}, {"<a", ">", "&lt;"}},
    {"the end of a CDATA closer is escaped", {Text("x]]>y")}, {"x]]", "&gt;", "y"}},
    {"other greater-than signs pass", {Text("]> ] ]> >")}, {"]> ] ]> >"}},
    {"three brackets count as two", {Text("]]]>")}, {"]]]", "&gt;"}},
    {"an escape between the brackets breaks the run", {Text("]]&>")}, {"]]", "&amp;", ">"}},
    {"only the first of two greater-than signs after brackets is escaped", {Text("]]>>")}, {"]]", "&gt;", ">"}},
    {"brackets carry over to the next text call", {Text("]]"), Text(">")}, {"]]", "&gt;"}},
    {"brackets split over three text calls", {Text("x]"), Text("]"), Text(">y")}, {"x]", "]", "&gt;", "y"}},
    {"another call between the texts ends the run",
     {Start("a"), Text("]]"), Comment("c"), Text(">")},
     {"<a", ">]]", "<!--c-->", ">"}},
    {"a form feed becomes a space", {Text("a\fb")}, {"a", " ", "b"}},
    {"quotes, apostrophes and control characters pass in text", {Text("\"'\t\n\r\x01")}, {"\"'\t\n\r\x01"}},
    {"attribute values escape quote, ampersand and less-than only",
     {Start("e"), Attribute("k", "a\"b<c&d>e'\t\n\r\f")},
     {"<e", " k=\"a&quot;b&lt;c&amp;d>e'\t\n\r\f\""}},
    {"an empty attribute value", {Start("e"), Attribute("k", "")}, {"<e", " k=\"\""}},
    {"an attribute outside a start tag is written into the content",
     {Start("e"), Text("t"), Attribute("k", "v")},
     {"<e", ">t", " k=\"v\""}},
    {"names are written as given", {Start("a&b<"), End("a&b<")}, {"<a&b<", "/>"}},
    {"double hyphens in comments are kept apart", {Comment("a--b")}, {"<!--a- -b-->"}},
    {"a run of hyphens is spaced throughout", {Comment("---")}, {"<!--- - - -->"}},
    {"a comment never ends with a hyphen", {Comment("-")}, {"<!--- -->"}},
    {"an empty comment", {Comment("")}, {"<!---->"}},
    {"single hyphens and other characters in comments pass", {Comment("a-b <&> -c")}, {"<!--a-b <&> -c-->"}},
    {"a comment closes the start tag in its own chunk", {Start("a"), Comment("c")}, {"<a", "><!--c-->"}},
    {"a comment at depth zero is not indented", {Indent(), Comment("n")}, {"<!--n-->"}},
    {"a declaration ignores its argument", {Declaration("encoding=\"UTF-16\"")}, {declaration}},
    {"a declaration ends with one line feed when indenting", {Indent(), Declaration()}, {declaration + "\n"}},
    {"a declaration leaves the start tag open", {Start("a"), Declaration(), End("a")}, {"<a", declaration, "/>"}},
    {"text after a child keeps the end tag on a line of its own",
     {Indent(), Start("a"), Text("x"), Start("b"), End("b"), Text("y"), End("a")},
     {"<a", ">x", "\n\t<b", "/>", "y", "\n</a>"}},
    {"an element holding only text still puts its parent's end tag on a new line",
     {Indent(), Start("a"), Start("b"), Text("x"), End("b"), End("a")},
     {"<a", ">\n\t<b", ">x", "</b>", "\n</a>"}},
    {"indentation is one tab per level",
     {Indent(), Start("a"), Start("b"), Start("c"), End("c"), End("b"), End("a")},
     {"<a", ">\n\t<b", ">\n\t\t<c", "/>", "\n\t</b>", "\n</a>"}},
    {"a comment inside an element moves its end tag to a new line",
     {Indent(), Start("a"), Start("b"), Comment("n"), End("b"), End("a")},
     {"<a", ">\n\t<b", ">\n\t\t<!--n-->", "\n\t</b>", "\n</a>"}},
    {"indentation follows the setting from the next call on",
     {Start("a"), Indent(), Start("b"), Indent(false), Start("c"), End("c"), End("b"), Indent(), End("a")},
     {"<a", ">\n\t<b", "><c", "/>", "</b>", "\n</a>"}},
    {"raw text writes no indentation and keeps the end tag's line break",
     {Indent(), Start("a"), Start("b"), End("b"), Raw("r"), End("a")},
     {"<a", ">\n\t<b", "/>", "r", "\n</a>"}},
    {"several top-level elements are written as asked",
     {Start("a"), End("a"), Start("b"), End("b")},
     {"<a", "/>", "<b", "/>"}},
    {"open elements are left unterminated", {Start("a"), Attribute("k", "v")}, {"<a", " k=\"v\""}},
};

template <class Flavour> class WriterTest : public ::testing::Test {
protected:
    using Char = typename Flavour::Char;
    using String = std::basic_string<Char>;
    using Destination = typename Flavour::Destination;

    static String Widen(const std::string& text) { return String(text.begin(), text.end()); }

    static std::vector<String> WidenAll(const std::vector<std::string>& texts)
    {
        std::vector<String> wide;
        for (const std::string& text : texts)
            wide.push_back(Widen(text));
        return wide;
    }

    static void Apply(typename Flavour::Writer& writer, const Call& call)
    {
        const String first = Widen(call.first);
        const String second = Widen(call.second);
        switch (call.operation) {
        case Call::Start: writer.StartElement(first.c_str()); break;
        case Call::Attribute: writer.Attribute(first.c_str(), second.c_str()); break;
        case Call::Text: writer.Characters(first.c_str()); break;
        case Call::Raw: writer.RawCharacters(first.c_str()); break;
        case Call::Comment: writer.Comment(first.c_str()); break;
        case Call::End: writer.EndElement(first.c_str()); break;
        case Call::Declaration: writer.Declaration(call.first.c_str()); break;
        case Call::Indent: writer.EnableIndent(!call.first.empty()); break;
        }
    }

    void Apply(const std::vector<Call>& calls)
    {
        for (const Call& call : calls)
            Apply(*writer, call);
    }

    QelBase::SmartPtrI<Destination> destination{new Destination};
    QelBase::SmartPtrI<typename Flavour::Writer> writer{Flavour::Create(destination.Get())};
};

struct FlavourName {
    template <class Flavour> static std::string GetName(int) { return Flavour::name; }
};

using Flavours = ::testing::Types<UTF8Flavour, WideCharFlavour>;
TYPED_TEST_SUITE(WriterTest, Flavours, FlavourName);

TYPED_TEST(WriterTest, PassesEachCallsTextAsTheDocumentedChunks)
{
    for (const ChunkCase& test : chunkCases) {
        SCOPED_TRACE(test.behaviour);
        QelBase::SmartPtrI<typename TestFixture::Destination> destination(new typename TestFixture::Destination);
        QelBase::SmartPtrI<typename TypeParam::Writer> writer = TypeParam::Create(destination.Get());
        for (const Call& call : test.calls)
            TestFixture::Apply(*writer, call);
        EXPECT_EQ(destination->chunks, TestFixture::WidenAll(test.chunks));
    }
}

// The characters in memory before a call's text are someone else's: neither
// the bracket count nor the hyphen check may look at them.
TYPED_TEST(WriterTest, LooksBackOnlyWithinTheCallsOwnText)
{
    const typename TestFixture::String brackets = this->Widen("]]>");
    const typename TestFixture::String hyphens = this->Widen("--");
    this->writer->Characters(brackets.c_str() + 2);
    this->writer->Comment(hyphens.c_str() + 1);
    EXPECT_EQ(this->destination->chunks, this->WidenAll({">", "<!--- -->"}));
}

template <class Function> std::wstring LibraryError(Function function)
{
    try {
        function();
    } catch (const Olvex::Exception& error) {
        EXPECT_EQ(error.GetDomain(), QelBase::MESSAGE_DOMAIN_UNKNOWN);
        EXPECT_EQ(error.GetID(), -1);
        return error.GetMessage();
    }
    return L"(no exception)";
}

TYPED_TEST(WriterTest, ExtraClosingTagIsRefusedAndWritesNothing)
{
    EXPECT_EQ(LibraryError([&] { this->Apply({End("a")}); }), L"Extra closing tag");
    this->Apply({Start("a"), End("a")});
    EXPECT_EQ(LibraryError([&] { this->Apply({End("a")}); }), L"Extra closing tag");
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "/>"}));
}

TYPED_TEST(WriterTest, NonMatchingClosingTagLeavesAnOpenStartTagOpen)
{
    this->Apply({Start("ab")});
    for (const char* wrong : {"a", "abc", "AB", ""})
        EXPECT_EQ(LibraryError([&] { this->Apply({End(wrong)}); }), L"Non-matching closing tag") << wrong;
    this->Apply({End("ab")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<ab", "/>"}));
}

TYPED_TEST(WriterTest, NonMatchingClosingTagKeepsTheDepthAndTheLineBreakOfTheNextEndTag)
{
    this->Apply({Indent(), Start("a"), Start("b"), Start("c"), End("c")});
    EXPECT_EQ(LibraryError([&] { this->Apply({End("a")}); }), L"Non-matching closing tag");
    this->Apply({End("b"), End("a")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", ">\n\t<b", ">\n\t\t<c", "/>", "\n\t</b>", "\n</a>"}));
}

TYPED_TEST(WriterTest, WriterWithoutDestinationRefusesEveryCallThatWrites)
{
    QelBase::SmartPtrI<typename TypeParam::Writer> writer = TypeParam::Create(nullptr);
    writer->EnableIndent(true);
    const std::vector<Call> calls
        = {Start("a"), Attribute("k", "v"), Text("t"), Raw("r"), Comment("c"), End("a"), Declaration()};
    for (const Call& call : calls)
        EXPECT_EQ(LibraryError([&] { TestFixture::Apply(*writer, call); }), L"Writer has no destination")
            << call.operation;
}

TYPED_TEST(WriterTest, FailedChunkPassesThroughAndIsNotRepeatedByTheNextCall)
{
    this->Apply({Start("a")});
    this->destination->failures = 1;
    try {
        this->Apply({Text("lost")});
        ADD_FAILURE() << "the destination's error did not pass through";
    } catch (const Olvex::Exception& error) {
        EXPECT_STREQ(error.GetMessage(), L"Disk full.");
    }
    this->Apply({Text("kept"), End("a")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "kept", "</a>"}));
}

TYPED_TEST(WriterTest, FailedEscapeDropsOnlyTheRestOfItsOwnCall)
{
    this->Apply({Start("a")});
    this->destination->failures = 1;
    EXPECT_EQ(LibraryError([&] { this->Apply({Text("x<y")}); }), L"Disk full.");
    this->Apply({Comment("c")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "<!--c-->"}));
}

TYPED_TEST(WriterTest, ReleasedWriterWritesNothingMoreAndLetsGoOfItsDestination)
{
    this->Apply({Start("a"), Start("b")});
    EXPECT_EQ(this->destination->GetReferenceCount(), 2u);
    this->writer = nullptr;
    EXPECT_EQ(this->destination->GetReferenceCount(), 1u);
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "><b"}));
}

TEST(UTF8Writer, PassesMultiByteSequencesUnchangedInEveryKindOfText)
{
    QelBase::SmartPtrI<UTF8Flavour::Destination> destination(new UTF8Flavour::Destination);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    const char* text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF";
    writer->StartElement(text);
    writer->Attribute(text, text);
    writer->Characters(text);
    writer->Comment(text);
    writer->EndElement(text);
    const std::string t = text;
    const std::vector<std::string> expected
        = {"<" + t, " " + t + "=\"" + t + "\"", ">" + t, "<!--" + t + "-->", "</" + t + ">"};
    EXPECT_EQ(destination->chunks, expected);
}

// Characters whose low byte is that of a markup character must not be
// mistaken for it.
TEST(WideCharWriter, PassesCharactersBeyondASCIIUnchangedWhateverTheirLowByte)
{
    QelBase::SmartPtrI<WideCharFlavour::Destination> destination(new WideCharFlavour::Destination);
    QelBase::SmartPtrI<Olvex::WideCharWriter> writer = Olvex::CreateWideCharWriter(destination.Get());
    const std::wstring lookalikes = {L'\x13E', L'\x126',   L'\x13C',
                                     L'\x122', L'\x10C',   L'\x12D',
                                     L'\x12D', L'\x1F600', static_cast<wchar_t>(0x10003C),
                                     L'\x12D'};
    writer->StartElement(L"a");
    writer->Characters((L"]]" + lookalikes).c_str());
    writer->Attribute(L"k", lookalikes.c_str());
    writer->Comment((L"-" + lookalikes).c_str());
    const std::vector<std::wstring> expected
        = {L"<a", L">]]" + lookalikes, L" k=\"" + lookalikes + L"\"", L"<!---" + lookalikes + L"-->"};
    EXPECT_EQ(destination->chunks, expected);
}

TEST(UTF8Writer, CopiesADocumentWhenInstalledAsAReadersHandler)
{
    QelBase::SmartPtrI<UTF8Flavour::Destination> destination(new UTF8Flavour::Destination);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->SetEventHandler(writer.Get());
    reader->Parse("<a k=\"1 &amp; &quot;2&quot;\"><b>x &lt; y</b><!--c--><e/></a>");
    std::string copy;
    for (const std::string& chunk : destination->chunks)
        copy += chunk;
    EXPECT_EQ(copy, "<a k=\"1 &amp; &quot;2&quot;\"><b>x &lt; y</b><!--c--><e/></a>");
}

} // namespace
