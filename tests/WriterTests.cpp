/*
 * Drives the library's UTF-8 and wide-character XML writers with tables of calls and checks what
 * reaches their destinations, chunk by chunk. A Call spells one writer operation in UTF-8, and
 * WriterTest::Apply widens its texts for the wide flavour and passes it to the matching writer
 * method, so each typed test runs once per flavour. RecordingDestination keeps every chunk apart
 * so the cut points are tested, and it can throw on demand; CountingDestination only adds up
 * lengths. Refusal cases replay the calls around a refused call on a second writer and require
 * identical chunks, and the memory-destination tests compare the library's buffer with the joined
 * chunks.
 */
#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keeps every chunk apart, so that tests see where the text was cut as well
// as the text itself. It can be told to fail the next few chunks.
template <class DestinationInterface, class CharType>
class RecordingDestination : public DestinationInterface, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Runs once for each piece of text the writer passes. While failures is above zero, it counts
    // one down and throws instead of recording, so the chunk that failed never appears in chunks.
    // With failures set to 1, exactly the next chunk fails and later chunks are kept.
    void OutputChunk(const CharType* data, unsigned long length) override
    {
        if (failures > 0) {
            --failures;
            // The failure tests catch this as an Olvex::Exception and expect this message to reach
            // the caller unchanged.
            throw QelBase::ExceptionImpl<Olvex::Exception>(L"Disk full.");
        }
        // Built from pointer and length, so a chunk of length zero is kept as an empty entry; the
        // case of empty raw text expects exactly such an entry.
        chunks.emplace_back(data, length);
    }

    // One entry per OutputChunk call, in the order received; tests compare the whole vector, so
    // the borders between chunks are checked as well as the text.
    std::vector<std::basic_string<CharType>> chunks;
    // How many of the next OutputChunk calls throw; zero lets every chunk through.
    int failures = 0;
};

// Counts the characters written, for outputs too large to keep.
template <class DestinationInterface, class CharType>
class CountingDestination : public DestinationInterface, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Adds the length without reading the characters, so a document of millions of elements needs
    // no memory here.
    void OutputChunk(const CharType*, unsigned long length) override { count += length; }

    // At least 64 bits wide, so the total for the million-deep document cannot wrap.
    unsigned long long count = 0;
};

// Bundles what the typed tests need for the UTF-8 writer: its character type, its writer, its
// recording, counting and memory destinations, and the two factories. name labels the test
// instances through FlavourName.
struct UTF8Flavour {
    static constexpr const char* name = "UTF8";
    using Char = char;
    using Writer = Olvex::UTF8Writer;
    using Destination = RecordingDestination<Olvex::UTF8Destination, char>;
    using Counting = CountingDestination<Olvex::UTF8Destination, char>;
    using MemoryDestination = Olvex::UTF8MemoryBufferDestination;
    // Hands the destination to the library's factory; a null destination is accepted here, and the
    // writer then refuses each call that writes.
    static QelBase::ReturnPtrI<Writer> Create(Olvex::UTF8Destination* destination)
    {
        return Olvex::CreateUTF8Writer(destination);
    }
    // Makes the library's own memory destination, whose text the tests take with GetContents.
    static QelBase::ReturnPtrI<MemoryDestination> CreateMemory() { return Olvex::CreateUTF8MemoryBufferDestination(); }
};

// The same bundle for the wide-character writer, with wchar_t text; Widen turns each test's UTF-8
// spelling into that text.
struct WideCharFlavour {
    static constexpr const char* name = "WideChar";
    using Char = wchar_t;
    using Writer = Olvex::WideCharWriter;
    using Destination = RecordingDestination<Olvex::WideCharDestination, wchar_t>;
    using Counting = CountingDestination<Olvex::WideCharDestination, wchar_t>;
    using MemoryDestination = Olvex::WideCharMemoryBufferDestination;
    static QelBase::ReturnPtrI<Writer> Create(Olvex::WideCharDestination* destination)
    {
        return Olvex::CreateWideCharWriter(destination);
    }
    static QelBase::ReturnPtrI<MemoryDestination> CreateMemory()
    {
        return Olvex::CreateWideCharMemoryBufferDestination();
    }
};

// One writer call, spelled in ASCII and widened for the wide writer. Its
// texts are literals or held by a HeldTexts, so that the tables of calls are
// constant data rather than code that builds strings.
struct Call {
    // One value per writer method that Apply can call; Reference and Skipped both write a
    // reference, but through EntityReference and SkippedEntity respectively.
    enum Operation {
        Start,
        Attribute,
        Text,
        Raw,
        Comment,
        End,
        Declaration,
        Indent,
        MaxIndent,
        Instruction,
        Doctype,
        Reference,
        Skipped
    };
    Operation operation;
    // The name or text for most operations. For Indent a non-empty string means on, and for
    // Declaration and Reference the string reaches the writer without being widened.
    const char* first;
    // The attribute value, the instruction data or the public identifier. Defaults of "" rather
    // than null let Apply widen every member without checking it first.
    const char* second = "";
    // For a document type: the system identifier and the internal subset,
    // and which of second, third and fourth stand for a null (bits 0 to 2).
    const char* third = "";
    const char* fourth = "";
    unsigned absent = 0;
    // Used only by MaxIndent; 0 is passed on as it is, and the chunk cases show that 0 sets no
    // limit.
    unsigned long depth = 0;
};

// Texts made at run time, for calls to point at: they stay where they are as
// more are added.
class HeldTexts {
public:
    // Moves the text into the deque and returns its characters. Adding to the end of a deque does
    // not relocate existing elements, so pointers handed out earlier stay valid while the
    // HeldTexts lives.
    const char* Hold(std::string text) { return texts.emplace_back(std::move(text)).c_str(); }

private:
    // A vector would move its strings when it grows, and a short string's characters move with it,
    // so earlier pointers would no longer point at the text.
    std::deque<std::string> texts;
};

// Each helper is constexpr and takes only pointers, so the tables below hold literals; aggregate
// initialisation leaves the unnamed members at their defaults.
constexpr Call Start(const char* name) { return {Call::Start, name}; }
constexpr Call Attribute(const char* name, const char* value) { return {Call::Attribute, name, value}; }
constexpr Call Text(const char* text) { return {Call::Text, text}; }
constexpr Call Raw(const char* text) { return {Call::Raw, text}; }
constexpr Call Comment(const char* text) { return {Call::Comment, text}; }
constexpr Call End(const char* name) { return {Call::End, name}; }
constexpr Call Declaration(const char* argument = "") { return {Call::Declaration, argument}; }
// The flag is kept as "on" or "" because Call carries only strings and a depth; Apply reads the
// flag back by testing whether the first character is non-zero.
constexpr Call Indent(bool enable = true) { return {Call::Indent, enable ? "on" : ""}; }
// Every string member and absent are given in order, so that depth, the last member of the
// aggregate, can be reached.
constexpr Call MaxIndent(unsigned long depth) { return {Call::MaxIndent, "", "", "", "", 0, depth}; }
constexpr Call Instruction(const char* target, const char* data) { return {Call::Instruction, target, data}; }
// EntityReference, and SkippedEntity, the handler's call that writes the same.
constexpr Call Reference(const char* name) { return {Call::Reference, name}; }
constexpr Call Skipped(const char* name) { return {Call::Skipped, name}; }
// Null for every part given as nullptr.
constexpr Call Doctype(const char* name, const char* publicId, const char* systemId, const char* subset)
{
    // Each null part becomes "" with its bit set in absent. Doctype("a", nullptr, "a.dtd",
    // nullptr) gives second "", third "a.dtd", fourth "" and absent 1 | 4 = 5, which Apply turns
    // back into nullptr for the public identifier and the subset.
    return {Call::Doctype,
            name,
            publicId ? publicId : "",
            systemId ? systemId : "",
            subset ? subset : "",
            (publicId ? 0u : 1u) | (systemId ? 0u : 2u) | (subset ? 0u : 4u)};
}

// One behaviour of the writer's chunking: the calls made on a fresh writer, and the exact chunks,
// spelled in UTF-8, that the destination must receive in order.
struct ChunkCase {
    const char* behaviour;
    std::vector<Call> calls;
    std::vector<const char*> chunks;
};

const char* const declaration = "<?xml version=\"1.0\"?>";
// The declaration as written when indentation is on, with a single line feed after it.
const char* const declarationLine = "<?xml version=\"1.0\"?>\n";

// Read together, the cases fix where the writer cuts text. A start tag goes out as "<a", and its
// ">" goes with whatever comes next, since attributes may still follow; each escape is a chunk of
// its own. In the first case, Start("c") then End("c") with indentation give "\n\t<c" and "/>",
// and the comment after them gives "\n\t<!--n-->".
const std::vector<ChunkCase> chunkCases = {
    {"worked example with indentation",
     {Indent(), Declaration(), Start("a"), Attribute("k", "v"), Start("b"), Text("x"), End("b"), Start("c"), End("c"),
      Comment("n"), End("a")},
     {declarationLine, "<a", " k=\"v\"", ">\n\t<b", ">x", "</b>", "\n\t<c", "/>", "\n\t<!--n-->", "\n</a>"}},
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
    {"attribute values escape quote, ampersand, less-than and the whitespace a reader would replace",
     {Start("e"), Attribute("k", "a\"b<c&d>e'\t\n\r\f")},
     {"<e", " k=\"a&quot;b&lt;c&amp;d>e'&#9;&#10;&#13;\f\""}},
    {"whitespace in attribute values keeps its place among the other characters",
     {Start("e"), Attribute("k", "abc\txyz"), Attribute("l", "a\r\nb"), Attribute("m", "\n\n")},
     {"<e", " k=\"abc&#9;xyz\"", " l=\"a&#13;&#10;b\"", " m=\"&#10;&#10;\""}},
    {"a carriage return in content is a reference of its own",
     {Start("a"), Text("x\r\ny\r"), Text("\r")},
     {"<a", ">x", "&#13;", "\ny", "&#13;", "&#13;"}},
    {"a carriage return outside the document element stays as it is",
     {Text("\r\n"), Start("a"), End("a"), Text("\r\n")},
     {"\r\n", "<a", "/>", "\r\n"}},
    {"a long attribute value is escaped wherever its characters fall",
     {Start("e"), Attribute("k", "xxxxxxxxxxxxxxxx\"&<\t\n\ryyyyyyyyyyyyyyyy&")},
     {"<e", " k=\"xxxxxxxxxxxxxxxx&quot;&amp;&lt;&#9;&#10;&#13;yyyyyyyyyyyyyyyy&amp;\""}},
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
    {"a declaration ends with one line feed when indenting", {Indent(), Declaration()}, {declarationLine}},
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
    {"indentation stops growing at the maximum depth, for every kind of line",
     {Indent(), MaxIndent(1), Start("a"), Start("b"), Start("c"), Comment("n"), End("c"), End("b"), End("a")},
     {"<a", ">\n\t<b", ">\n\t<c", ">\n\t<!--n-->", "\n\t</c>", "\n\t</b>", "\n</a>"}},
    {"a maximum depth of 0 sets no limit",
     {Indent(), MaxIndent(0), Start("a"), Start("b"), Start("c"), End("c"), End("b"), End("a")},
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
    {"processing instructions, with and without data",
     {Instruction("xml-stylesheet", "href=\"a.xsl\""), Start("a"), Instruction("t", "d ?"), Instruction("u", ""),
      End("a")},
     {"<?xml-stylesheet href=\"a.xsl\"?>", "<a",
      "><?t d ?"
      "?>",
      "<?u?>", "</a>"}},
    {"document type declarations, with the parts given",
     {Doctype("a", "-//P//EN", "a.dtd", " <!ENTITY e 'x'> "), Start("a"), End("a")},
     {"<!DOCTYPE a PUBLIC \"-//P//EN\" \"a.dtd\" [ <!ENTITY e 'x'> ]>", "<a", "/>"}},
    {"a document type with a system identifier alone, which takes single quotes around a double one",
     {Doctype("a", nullptr, "say \"a\".dtd", nullptr), Start("a"), End("a")},
     {"<!DOCTYPE a SYSTEM 'say \"a\".dtd'>", "<a", "/>"}},
    {"a document type with a name alone, on a line of its own when indenting",
     {Indent(), Declaration(), Doctype("a", nullptr, nullptr, nullptr), Start("a"), End("a")},
     {declarationLine, "<!DOCTYPE a>\n", "<a", "/>"}},
    {"an entity reference closes the start tag and is content, as text is",
     {Indent(), Start("a"), Reference("nbsp"), Text("x"), Skipped("ext"), Start("b"), End("b"), End("a")},
     {"<a", ">&nbsp;", "x", "&ext;", "\n\t<b", "/>", "\n</a>"}},
    {"a reference passed over right after a start tag belongs to an attribute that follows, else to the content",
     {Start("a"), Skipped("x"), Attribute("k", "v"), Skipped("y"), End("a"), Start("b"), Skipped("z"), Start("c"),
      End("c"), End("b")},
     {"<a", " k=\"v\"", ">&y;</a>", "<b", ">&z;<c", "/>", "</b>"}},
    {"an entity reference ends a run of brackets",
     {Start("a"), Text("]]"), Reference("e"), Text(">"), End("a")},
     {"<a", ">]]", "&e;", ">", "</a>"}},
    {"a processing instruction inside an element takes a line of its own",
     {Indent(), Start("a"), Instruction("t", "d"), End("a")},
     {"<a", ">\n\t<?t d?>", "\n</a>"}},
};

// Gives each test a fresh recording destination and a writer over it, and supplies static helpers
// for tests that build writers of their own.
template <class Flavour> class WriterTest : public ::testing::Test {
protected:
    using Char = typename Flavour::Char;
    using String = std::basic_string<Char>;
    using Destination = typename Flavour::Destination;

    // Texts are spelled in UTF-8; the wide writer gets one wchar_t for each
    // code point, surrogates included.
    static String Widen(const std::string& text)
    {
        // The UTF-8 writer takes the bytes exactly as they are spelled, including bytes that form
        // no valid sequence.
        if constexpr (sizeof(Char) == 1) {
            return text;
        } else {
            String wide;
            for (std::size_t i = 0; i < text.size();) {
                const auto lead = static_cast<unsigned char>(text[i]);
                // The sequence length comes from the lead byte: below 0xC0, which covers ASCII and
                // stray continuation bytes, it is one; below 0xE0 two; below 0xF0 three; otherwise
                // four.
                const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F
                // for three, 0x07 for four. For "\xC3\xA9", 0xC3 & 0x1F is 3, and the loop below
                // gives 3 << 6 | 0x29 = 0xE9.
                unsigned int codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
                // Stops at the end of the text, so a sequence that is cut short yields a value
                // from the bytes present; the outer index then passes the end, which ends the
                // outer loop.
                for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
                    codePoint = codePoint << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
                wide.push_back(static_cast<Char>(codePoint));
                i += length;
            }
            return wide;
        }
    }

    static std::vector<String> WidenAll(const std::vector<const char*>& texts)
    {
        std::vector<String> wide;
        for (const char* text : texts)
            wide.push_back(Widen(text));
        return wide;
    }

    // Maps one Call to one writer call. first and second are widened for every operation, even
    // where they are unused, and they stay alive until the writer returns.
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
        // Declaration and EntityReference take narrow text in both flavours, so call.first reaches
        // them unwidened, here and for Reference below.
        case Call::Declaration: writer.Declaration(call.first); break;
        // Indentation is on when the flag string is non-empty, which is how Indent encodes it.
        case Call::Indent: writer.EnableIndent(*call.first != '\0'); break;
        case Call::MaxIndent: writer.SetMaximumIndentDepth(call.depth); break;
        case Call::Instruction: writer.ProcessingInstruction(first.c_str(), second.c_str()); break;
        case Call::Reference: writer.EntityReference(call.first); break;
        case Call::Skipped: writer.SkippedEntity(first.c_str()); break;
        case Call::Doctype: {
            const String third = Widen(call.third);
            const String fourth = Widen(call.fourth);
            // The widened third and fourth strings live until this call returns, so the pointers
            // passed stay valid for the whole writer call.
            writer.DocumentType(first.c_str(), call.absent & 1 ? nullptr : second.c_str(),
                                call.absent & 2 ? nullptr : third.c_str(), call.absent & 4 ? nullptr : fourth.c_str());
            break;
        }
        }
    }

    // Runs the calls in order on the fixture's writer; a refused call throws and leaves the rest
    // of the list unrun.
    void Apply(const std::vector<Call>& calls)
    {
        for (const Call& call : calls)
            Apply(*writer, call);
    }

    // Declared before writer so that it is constructed first, since the writer's initialiser reads
    // destination.Get().
    QelBase::SmartPtrI<Destination> destination{new Destination};
    // The writer holds its own reference to the destination, which the release test counts.
    QelBase::SmartPtrI<typename Flavour::Writer> writer{Flavour::Create(destination.Get())};
};

struct FlavourName {
    // googletest passes each type with its index; the index is ignored, so the test instances are
    // suffixed UTF8 and WideChar.
    template <class Flavour> static std::string GetName(int) { return Flavour::name; }
};

using Flavours = ::testing::Types<UTF8Flavour, WideCharFlavour>;
TYPED_TEST_SUITE(WriterTest, Flavours, FlavourName);

TYPED_TEST(WriterTest, PassesEachCallsTextAsTheDocumentedChunks)
{
    // Each case gets its own destination and writer, so an open start tag or a run of brackets
    // left by one case cannot reach the next; SCOPED_TRACE names the case in any failure.
    for (const ChunkCase& test : chunkCases) {
        SCOPED_TRACE(test.behaviour);
        QelBase::SmartPtrI<typename TestFixture::Destination> destination(new typename TestFixture::Destination);
        QelBase::SmartPtrI<typename TypeParam::Writer> writer = TypeParam::Create(destination.Get());
        for (const Call& call : test.calls)
            TestFixture::Apply(*writer, call);
        // The expected chunks are widened the same way as the calls' texts, so the wide flavour
        // checks the same borders.
        EXPECT_EQ(destination->chunks, TestFixture::WidenAll(test.chunks));
    }
}

// The characters in memory before a call's text are someone else's: neither
// the bracket count nor the hyphen check may look at them.
TYPED_TEST(WriterTest, LooksBackOnlyWithinTheCallsOwnText)
{
    // The calls below start two characters into "]]>" and one character into "--". A writer that
    // looked back before its pointer would see a closing sequence or a double hyphen.
    const typename TestFixture::String brackets = this->Widen("]]>");
    const typename TestFixture::String hyphens = this->Widen("--");
    this->writer->Characters(brackets.c_str() + 2);
    this->writer->Comment(hyphens.c_str() + 1);
    // The lone ">" passes unescaped, and the lone hyphen, which ends the comment, gets a space, as
    // with Comment("-") in the chunk cases.
    EXPECT_EQ(this->destination->chunks, this->WidenAll({">", "<!--- -->"}));
}

// Runs function and returns the message of the Olvex::Exception it throws, after checking the
// exception's domain and ID; it returns "(no exception)" when function returns normally.
// Exceptions of other types pass through uncaught.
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
    // Refused both before any element and after the only element has closed; neither attempt
    // writes anything, so the output is just the short form.
    EXPECT_EQ(LibraryError([&] { this->Apply({End("a")}); }), L"Extra closing tag");
    this->Apply({Start("a"), End("a")});
    EXPECT_EQ(LibraryError([&] { this->Apply({End("a")}); }), L"Extra closing tag");
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "/>"}));
}

TYPED_TEST(WriterTest, NonMatchingClosingTagLeavesAnOpenStartTagOpen)
{
    this->Apply({Start("ab")});
    // A prefix, an extension, a change of case and the empty name are all refused, so the name
    // must match exactly.
    for (const char* wrong : {"a", "abc", "AB", ""})
        EXPECT_EQ(LibraryError([&] { this->Apply({End(wrong)}); }), L"Non-matching closing tag") << wrong;
    // The start tag stayed open through the refusals, so the matching end tag still takes the
    // short form.
    this->Apply({End("ab")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<ab", "/>"}));
}

// Without a maximum depth, a million nested elements would be indented by
// half a million million tabs.
TYPED_TEST(WriterTest, IndentedDeepDocumentStaysInProportionToItsCompactForm)
{
    // The compact form costs about seven characters per level: "<a", the ">" that the next start
    // tag writes, and "</a>".
    constexpr std::size_t depth = 1000000;
    const typename TestFixture::String name = this->Widen("a");
    // Writes the same million-deep document to a counting destination, with or without
    // indentation, and returns its length.
    const auto written = [&](bool indent) {
        QelBase::SmartPtrI<typename TypeParam::Counting> destination(new typename TypeParam::Counting);
        QelBase::SmartPtrI<typename TypeParam::Writer> writer = TypeParam::Create(destination.Get());
        writer->EnableIndent(indent);
        for (std::size_t i = 0; i < depth; ++i)
            writer->StartElement(name.c_str());
        for (std::size_t i = 0; i < depth; ++i)
            writer->EndElement(name.c_str());
        return destination->count;
    };
    // A bound of 20 times the compact form allows about 140 characters per level once indented,
    // far below the one extra tab per level of depth that an unlimited indentation would add.
    EXPECT_LT(written(true), 20 * written(false));
}

TYPED_TEST(WriterTest, NonMatchingClosingTagKeepsTheDepthAndTheLineBreakOfTheNextEndTag)
{
    this->Apply({Indent(), Start("a"), Start("b"), Start("c"), End("c")});
    // The refused End("a") must not take b off the open elements, so End("b") is still written at
    // depth one with a tab, and End("a") goes on a line of its own.
    EXPECT_EQ(LibraryError([&] { this->Apply({End("a")}); }), L"Non-matching closing tag");
    this->Apply({End("b"), End("a")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", ">\n\t<b", ">\n\t\t<c", "/>", "\n\t</b>", "\n</a>"}));
}

// A refused call must leave the bracket run of the text before it intact, or
// the text after it could complete "]]>".
TYPED_TEST(WriterTest, RefusedEndTagDoesNotEndTheRunOfText)
{
    // Leaves "]]" open in the content. After the refused end tag, ">" must still be seen as
    // completing "]]>", so it is escaped.
    this->Apply({Start("a"), Text("]]")});
    EXPECT_EQ(LibraryError([&] { this->Apply({End("b")}); }), L"Non-matching closing tag");
    this->Apply({Text(">")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", ">]]", "&gt;"}));
}

// Each call is refused in a writer that already made the calls before it,
// and the calls after it must then write what they write without it.
struct RefusalCase {
    const char* behaviour;
    // Calls that succeed before the refusal, on a writer that requires well-formedness from the
    // start.
    std::vector<Call> before;
    // Must throw error and pass no chunk at all.
    Call refused;
    const wchar_t* error;
    // The calls that follow. Together with before, they must write exactly what a writer that
    // never saw the refused call would write.
    std::vector<Call> after;
};

// A start tag with more attributes than are compared one by one, some with
// long names.
std::vector<Call> StartWithManyAttributes()
{
    // Static, so the names outlive this function and every table that copies the calls.
    static HeldTexts names;
    std::vector<Call> calls = {Start("a")};
    // Forty attributes: odd indices are named "k" plus the index, even ones take the long prefix.
    // i = 33 gives "k33" and i = 2 gives "a-rather-long-attribute-name-2", the names repeated
    // below, while "k40" and the long name ending in 3 are never added.
    for (int i = 0; i < 40; ++i)
        calls.push_back(
            Attribute(names.Hold((i % 2 ? "k" : "a-rather-long-attribute-name-") + std::to_string(i)), "v"));
    return calls;
}

// Several of these calls pass on a lenient writer, where a form feed becomes a space and an
// attribute after content goes into the content; here they must be refused. The after calls show
// what each refusal leaves behind: after the refused attribute, End("a") still gives the short
// form.
const std::vector<RefusalCase> refusalCases = {
    {"an empty element name", {}, Start(""), L"Invalid name.", {Start("a")}},
    {"an element name that starts with a digit", {}, Start("1a"), L"Invalid name.", {Start("a")}},
    {"an element name that starts with a hyphen", {}, Start("-a"), L"Invalid name.", {Start("a")}},
    {"an element name with a space", {Start("r")}, Start("a b"), L"Invalid name.", {Text("t"), End("r")}},
    {"an element name with markup", {Start("r")}, Start("a/>"), L"Invalid name.", {End("r")}},
    {"an element name with a character that names cannot hold",
     {Start("r")},
     Start("a\xC3\x97"),
     L"Invalid name.",
     {End("r")}},
    {"an empty attribute name", {Start("r")}, Attribute("", "v"), L"Invalid name.", {Attribute("k", "v")}},
    {"an attribute name with an equals sign", {Start("r")}, Attribute("a=b", "v"), L"Invalid name.", {End("r")}},
    {"a control character in text", {Start("r")}, Text("a\x01"), L"Invalid character.", {Text("a"), End("r")}},
    {"a form feed in text", {Start("r"), Text("x")}, Text("\f"), L"Invalid character.", {Text("y"), End("r")}},
    {"U+FFFE in text", {Start("r")}, Text("a\xEF\xBF\xBE"), L"Invalid character.", {End("r")}},
    {"U+FFFF in an attribute value", {Start("r")}, Attribute("k", "\xEF\xBF\xBF"), L"Invalid character.", {}},
    {"a vertical tab in an attribute value", {Start("r")}, Attribute("k", "a\vb"), L"Invalid character.", {}},
    {"an escape character in a comment", {Start("r")}, Comment("\x1B[0m"), L"Invalid character.", {End("r")}},
    {"a control character in an element name", {}, Start("a\x7F\x01"), L"Invalid name.", {Start("a")}},
    {"two hyphens inside a comment",
     {Start("r")},
     Comment("a--b"),
     L"Invalid character sequence '--' in a comment.",
     {Comment("a-b"), End("r")}},
    {"a comment that ends with a hyphen", {Start("r")}, Comment("a -"), L"Comment ends with '-'.", {End("r")}},
    {"a comment that is one hyphen", {}, Comment("-"), L"Comment ends with '-'.", {Start("a")}},
    {"a second document element",
     {Start("a"), End("a")},
     Start("b"),
     L"Only one document element allowed.",
     {Comment("c")}},
    {"text before the document element", {}, Text("x"), L"Text outside the document element.", {Start("a")}},
    {"text after the document element",
     {Start("a"), End("a")},
     Text("\n x"),
     L"Text outside the document element.",
     {Text("\n")}},
    {"an escaped character outside the document element", {}, Text("<"), L"Text outside the document element.", {}},
    {"an attribute after content",
     {Start("a"), Text("t")},
     Attribute("k", "v"),
     L"Attribute outside a start tag.",
     {End("a")}},
    {"an attribute at document level", {}, Attribute("k", "v"), L"Attribute outside a start tag.", {Start("a")}},
    {"an attribute after a child's end tag",
     {Start("a"), Start("b"), End("b")},
     Attribute("k", "v"),
     L"Attribute outside a start tag.",
     {End("a")}},
    {"a repeated attribute name",
     {Start("a"), Attribute("k", "1"), Attribute("l", "2")},
     Attribute("k", "3"),
     L"Duplicate attribute.",
     {Attribute("m", "4"), End("a")}},
    {"a repeated short name among many",
     StartWithManyAttributes(),
     Attribute("k33", "w"),
     L"Duplicate attribute.",
     {Attribute("k40", "w"), End("a")}},
    {"a repeated long name among many",
     StartWithManyAttributes(),
     Attribute("a-rather-long-attribute-name-2", "w"),
     L"Duplicate attribute.",
     {Attribute("a-rather-long-attribute-name-3", "w"), End("a")}},
    {"a processing instruction target that is not a name",
     {Start("r")},
     Instruction("1t", "d"),
     L"Invalid name.",
     {Instruction("t", "d"), End("r")}},
    {"an empty processing instruction target", {}, Instruction("", "d"), L"Invalid name.", {Start("a")}},
    {"a control character in processing instruction data",
     {Start("r")},
     Instruction("t", "\x01"),
     L"Invalid character.",
     {End("r")}},
    {"a document type after the document element",
     {Start("a"), End("a")},
     Doctype("a", nullptr, nullptr, nullptr),
     L"Misplaced document type declaration.",
     {Comment("c")}},
    {"a second document type",
     {Doctype("a", nullptr, nullptr, nullptr)},
     Doctype("a", nullptr, nullptr, nullptr),
     L"Misplaced document type declaration.",
     {Start("a")}},
    {"a document type whose name is not a name", {}, Doctype("1a", nullptr, nullptr, nullptr), L"Invalid name.", {}},
    {"a public identifier without a system one",
     {},
     Doctype("a", "p", nullptr, nullptr),
     L"Invalid document type declaration.",
     {Start("a")}},
    {"a public identifier with a character it cannot hold",
     {},
     Doctype("a", "p{", "s", nullptr),
     L"Invalid document type declaration.",
     {Start("a")}},
    {"a system identifier with both quotes",
     {},
     Doctype("a", nullptr, "'\"", nullptr),
     L"Invalid document type declaration.",
     {Start("a")}},
    {"an entity reference with a name that is no name",
     {Start("a")},
     Reference("1e"),
     L"Invalid name.",
     {Reference("e"), End("a")}},
    {"an entity reference outside the document element",
     {},
     Skipped("e"),
     L"Entity reference outside the document element.",
     {Start("a"), End("a")}},
    {"a declaration after a comment", {Comment("c")}, Declaration(), L"Declaration must come first.", {Start("a")}},
    {"a second declaration", {Declaration()}, Declaration(), L"Declaration must come first.", {Start("a")}},
    {"an end tag at document level", {}, End("a"), L"Extra closing tag", {Start("a")}},
    {"an end tag after the document element", {Start("a"), End("a")}, End("a"), L"Extra closing tag", {}},
    {"an end tag of another element", {Start("a")}, End("b"), L"Non-matching closing tag", {End("a")}},
    {"a refused text keeps the brackets before it",
     {Start("r"), Text("]]")},
     Text("\x02"),
     L"Invalid character.",
     {Text(">"), End("r")}},
    {"a refused start tag keeps the indentation",
     {Indent(), Start("a"), Start("b"), Text("x")},
     Start("1"),
     L"Invalid name.",
     {End("b"), End("a")}},
    {"a refused attribute keeps the start tag open",
     {Start("a")},
     Attribute("k", "\x03"),
     L"Invalid character.",
     {End("a")}},
};

TYPED_TEST(WriterTest, RequiringWellFormednessRefusesEachFaultyCallAndWritesNothingForIt)
{
    for (const RefusalCase& test : refusalCases) {
        SCOPED_TRACE(test.behaviour);
        QelBase::SmartPtrI<typename TestFixture::Destination> destination(new typename TestFixture::Destination);
        QelBase::SmartPtrI<typename TypeParam::Writer> writer = TypeParam::Create(destination.Get());
        // Checks are on before any call, so the before calls must pass them too.
        writer->RequireWellFormedness(true);
        for (const Call& call : test.before)
            TestFixture::Apply(*writer, call);
        // A count of chunks, not characters, so the refused call must not pass even an empty
        // chunk.
        const std::size_t written = destination->chunks.size();
        EXPECT_EQ(LibraryError([&] { TestFixture::Apply(*writer, test.refused); }), test.error);
        EXPECT_EQ(destination->chunks.size(), written);
        for (const Call& call : test.after)
            TestFixture::Apply(*writer, call);

        QelBase::SmartPtrI<typename TestFixture::Destination> expected(new typename TestFixture::Destination);
        // The comparison writer never requires well-formedness and never sees the refused call.
        // Matching its chunks, borders included, shows that the refusal left no state behind.
        QelBase::SmartPtrI<typename TypeParam::Writer> unrefused = TypeParam::Create(expected.Get());
        for (const std::vector<Call>* calls : {&test.before, &test.after})
            for (const Call& call : *calls)
                TestFixture::Apply(*unrefused, call);
        EXPECT_EQ(destination->chunks, expected->chunks);
    }
}

// Documents that are well formed call after call; requiring well-formedness
// must accept every call and change none of the text.
const std::vector<std::vector<Call>> wellFormedDocuments = {
    {Declaration(), Comment("head"), Text("\n"), Start("a"), Attribute("k", "v"), Start("b"), Text("x"), End("b"),
     Start("c"), End("c"), Comment("n"), End("a"), Text("\r\n"), Comment("tail")},
    {Indent(), Declaration(), Start("a"), Attribute("k", "v"), Start("b"), Text("x"), End("b"), Comment("n"), End("a")},
    {Start("r"), Attribute("a", "\"<&>\t\n\r"), Attribute("b", ""), Text("<&>]]>\t\n\r\x7F"), End("r")},
    {Start("_:a-b.c9"), Attribute("xml:lang", "en"), Start("\xC3\xA9t\xC3\xA9"),
     Text("\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF"), End("\xC3\xA9t\xC3\xA9"),
     Start("\xF0\x90\x80\x80\xC2\xB7"), End("\xF0\x90\x80\x80\xC2\xB7"), End("_:a-b.c9")},
    {Start("r"), Comment(""), Comment(" a-b - c "), Comment("\xE2\x80\x94-x"), Text("]]"), Text(">"), End("r")},
    {Start("r"), Attribute("k", "1"), Start("s"), Attribute("k", "2"), End("s"), Start("t"), Attribute("k", "3"),
     End("t"), End("r")},
    {Start("r"), Raw("<!-- as given --]]>"), End("r"), Raw("\x01")},
};

// No reader could read them back as written, so they are refused whether
// well-formedness is required or not, writing nothing.
TYPED_TEST(WriterTest, ProcessingInstructionsNoReaderCouldReadAreRefusedInEveryMode)
{
    // Refused in both modes: an xml target in any letter case, and data that holds "?>".
    const struct {
        Call call;
        const wchar_t* error;
    } refusals[] = {
        {Instruction("xml", ""), L"Invalid processing instruction target."},
        {Instruction("XmL", "version=\"1.0\""), L"Invalid processing instruction target."},
        {Instruction("t", "a?>b"), L"Invalid character sequence '?>' in a processing instruction."},
        {Instruction("t", "?>"), L"Invalid character sequence '?>' in a processing instruction."},
    };
    for (const bool strict : {false, true}) {
        for (const auto& refusal : refusals) {
            QelBase::SmartPtrI<typename TestFixture::Destination> destination(new typename TestFixture::Destination);
            QelBase::SmartPtrI<typename TypeParam::Writer> writer = TypeParam::Create(destination.Get());
            writer->RequireWellFormedness(strict);
            // Opens a start tag, which the refused call must leave open; the chunk of the next
            // instruction then begins with the ">" that closes it.
            TestFixture::Apply(*writer, Start("a"));
            EXPECT_EQ(LibraryError([&] { TestFixture::Apply(*writer, refusal.call); }), refusal.error);
            // A target that only starts with xml is accepted.
            TestFixture::Apply(*writer, Instruction("xml-model", "x"));
            EXPECT_EQ(destination->chunks, TestFixture::WidenAll({"<a", "><?xml-model x?>"}));
        }
    }
}

TYPED_TEST(WriterTest, RequiringWellFormednessLeavesTheTextOfWellFormedDocumentsAlone)
{
    // Each document goes to a lenient and a strict writer call by call. The strict writer must
    // accept every call, and the chunks must match, borders included.
    for (const std::vector<Call>& calls : wellFormedDocuments) {
        QelBase::SmartPtrI<typename TestFixture::Destination> expected(new typename TestFixture::Destination);
        QelBase::SmartPtrI<typename TypeParam::Writer> lenient = TypeParam::Create(expected.Get());
        QelBase::SmartPtrI<typename TestFixture::Destination> destination(new typename TestFixture::Destination);
        QelBase::SmartPtrI<typename TypeParam::Writer> strict = TypeParam::Create(destination.Get());
        strict->RequireWellFormedness(true);
        for (const Call& call : calls) {
            TestFixture::Apply(*lenient, call);
            // On failure, prints the operation's enumerator value and its first text, to find the
            // call.
            EXPECT_EQ(LibraryError([&] { TestFixture::Apply(*strict, call); }), L"(no exception)")
                << call.operation << " " << call.first;
        }
        EXPECT_EQ(destination->chunks, expected->chunks);
    }
}

TYPED_TEST(WriterTest, RequiringWellFormednessCanBeSwitchedOffAgain)
{
    // Switching the checks on and then off again leaves the writer lenient, as the calls below
    // show.
    this->writer->RequireWellFormedness(true);
    this->writer->RequireWellFormedness(false);
    // With checks on, each of these calls would be refused: text before the element, a name that
    // starts with a digit, a repeated attribute with a control character, a comment that is one
    // hyphen, and a second document element.
    this->Apply({Text("x"), Start("1"), Attribute("k", "v"), Attribute("k", "\x01"), Comment("-"), End("1"), Start("2"),
                 End("2")});
    // The lenient writer still spaces the trailing hyphen, and it closes the start tag in the
    // comment's chunk.
    EXPECT_EQ(this->destination->chunks,
              this->WidenAll({"x", "<1", " k=\"v\"", " k=\"\x01\"", "><!--- -->", "</1>", "<2", "/>"}));
}

// The document's state is kept whether or not it is checked, so that the
// checks hold from wherever they are switched on.
TYPED_TEST(WriterTest, RequiringWellFormednessMidwayKnowsWhatWasWrittenBefore)
{
    // Written before the checks are on; the writer still records that the document element has
    // closed.
    this->Apply({Start("a"), End("a")});
    this->writer->RequireWellFormedness(true);
    EXPECT_EQ(LibraryError([&] { this->Apply({Start("b")}); }), L"Only one document element allowed.");
    // Refused because a start tag was already written, even though no check was on when it was
    // written.
    EXPECT_EQ(LibraryError([&] { this->Apply({Declaration()}); }), L"Declaration must come first.");
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "/>"}));
}

TYPED_TEST(WriterTest, WriterWithoutDestinationRefusesEveryCallThatWrites)
{
    // A null destination is accepted when the writer is created; the refusals come on each writing
    // call.
    QelBase::SmartPtrI<typename TypeParam::Writer> writer = TypeParam::Create(nullptr);
    // A setting, not a write, so it is not refused.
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
    // The next chunk is ">lost", which carries the ">" that closes the start tag, and that chunk
    // fails.
    this->destination->failures = 1;
    try {
        this->Apply({Text("lost")});
        ADD_FAILURE() << "the destination's error did not pass through";
    } catch (const Olvex::Exception& error) {
        EXPECT_STREQ(error.GetMessage(), L"Disk full.");
    }
    // The writer counts the start tag as closed even though its ">" was lost, so "kept" comes
    // without one, and nothing of the failed call is written again.
    this->Apply({Text("kept"), End("a")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "kept", "</a>"}));
}

TYPED_TEST(WriterTest, FailedEscapeDropsOnlyTheRestOfItsOwnCall)
{
    this->Apply({Start("a")});
    this->destination->failures = 1;
    // Text("x<y") would pass ">x", "&lt;" and "y"; the first chunk fails, and the rest of that
    // call is dropped with it.
    EXPECT_EQ(LibraryError([&] { this->Apply({Text("x<y")}); }), L"Disk full.");
    // The next call writes as though the start tag had closed, so its chunk is "<!--c-->" with no
    // ">".
    this->Apply({Comment("c")});
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "<!--c-->"}));
}

// Long enough for the vector scan and for several pieces, with every
// character a call may escape at every offset within a block of 16, brackets
// across the pieces' borders, and characters beyond ASCII whose low byte is
// that of one of them (U+0126, U+013C, U+013E, U+0122, U+010D, U+010A,
// U+0109, U+010C).
std::string LongText()
{
    // The pattern ends with "]", so each repetition after the first starts a run "]]]>" with the
    // bracket left by the one before.
    const std::string pattern
        = "]]>a&b<c>d\re\ff\"g\th\ni'\xC4\xA6\xC4\xBC\xC4\xBE\xC4\xA2\xC4\x8D\xC4\x8A\xC4\x89\xC4\x8C"
          "\xF0\x9F\x98\x80]";
    // 4094 characters followed by "]]>" put the brackets at 4094 and 4095 and the ">" at 4096,
    // across the first piece border. The pattern then repeats until the text reaches 3 * 4096 =
    // 12288 characters.
    std::string text = std::string(4094, 'x') + "]]>";
    while (text.size() < 3 * 4096)
        text += pattern;
    return text;
}

// Call sequences run with and without well-formedness required; refused
// calls among them must leave both destinations alike.
std::vector<std::pair<std::vector<Call>, bool>> AllSequences(HeldTexts& held)
{
    // Chunk cases run lenient only, well-formed documents run in both modes, and each refusal case
    // runs as one strict sequence with its refused call in place.
    std::vector<std::pair<std::vector<Call>, bool>> sequences;
    for (const ChunkCase& test : chunkCases)
        sequences.emplace_back(test.calls, false);
    for (const std::vector<Call>& calls : wellFormedDocuments)
        for (bool strict : {false, true})
            sequences.emplace_back(calls, strict);
    for (const RefusalCase& test : refusalCases) {
        std::vector<Call> calls = test.before;
        calls.push_back(test.refused);
        calls.insert(calls.end(), test.after.begin(), test.after.end());
        sequences.emplace_back(calls, true);
    }
    const std::string whole = LongText();
    // The long text is held once; text + 4095 below points into it and shares its terminator.
    const char* text = held.Hold(whole);
    const auto part = [&](std::size_t start, std::size_t length) { return held.Hold(whole.substr(start, length)); };
    for (bool strict : {false, true}) {
        // part(0, 4095) ends with the bracket at 4094, and text + 4095 begins "]>", so the run
        // "]]>" across the border is split between two calls. The texts at document level are
        // refused in strict mode, and both writers must refuse them alike.
        sequences.push_back({{Text(text), Text("]"), Start("r"), Attribute("k", text), Text(text), Text("]"), Text(">"),
                              Comment(text), Text(part(0, 4095)), Text(text + 4095), End("r"), Text(text)},
                             strict});
        // Short slices of 15 to 31 characters, around one block of 16, taken from various points
        // of the long text.
        sequences.push_back({{Start("r"), Text(part(4000, 17)), Text(part(4100, 16)), Attribute("k", part(4200, 15)),
                              Text(part(4300, 31)), End("r")},
                             strict});
    }
    return sequences;
}

// The library's own memory destinations take the text without chunks; they
// must end up with exactly the text a destination of the caller's own
// receives, refusals included, however often the text is taken in between.
TYPED_TEST(WriterTest, MemoryDestinationHoldsExactlyTheChunksACustomDestinationReceives)
{
    // Declared outside the loop so the texts AllSequences holds stay valid while every sequence
    // runs.
    HeldTexts held;
    for (const auto& sequence : AllSequences(held)) {
        SCOPED_TRACE(testing::PrintToString(sequence.second) + " "
                     + std::string(sequence.first.front().first).substr(0, 20));
        QelBase::SmartPtrI<typename TestFixture::Destination> chunked(new typename TestFixture::Destination);
        QelBase::SmartPtrI<typename TypeParam::Writer> chunkedWriter = TypeParam::Create(chunked.Get());
        QelBase::SmartPtrI<typename TypeParam::MemoryDestination> memory = TypeParam::CreateMemory();
        QelBase::SmartPtrI<typename TypeParam::Writer> memoryWriter = TypeParam::Create(memory.Get());
        chunkedWriter->RequireWellFormedness(sequence.second);
        memoryWriter->RequireWellFormedness(sequence.second);
        // Gathers the memory destination's contents each time they are taken.
        typename TestFixture::String held;
        for (std::size_t i = 0; i < sequence.first.size(); ++i) {
            const Call& call = sequence.first[i];
            // Both writers get the same call and must refuse it with the same message, or both
            // must accept it.
            EXPECT_EQ(LibraryError([&] { TestFixture::Apply(*memoryWriter, call); }),
                      LibraryError([&] { TestFixture::Apply(*chunkedWriter, call); }));
            // Taking the contents after every second call requires each GetContents to return only
            // what was written since the previous take; otherwise the gathered text would not
            // match.
            if (i % 2 == 1) {
                const auto taken = memory->GetContents();
                held.append(taken.Get(), taken.GetLength());
            }
        }
        const auto taken = memory->GetContents();
        held.append(taken.Get(), taken.GetLength());
        typename TestFixture::String expected;
        // The memory destination keeps no chunk borders, so the recorded chunks are joined before
        // comparing.
        for (const auto& chunk : chunked->chunks)
            expected += chunk;
        EXPECT_EQ(held, expected);
    }
}

// Without checks, the memory destination is written straight, measuring each
// text while copying it for the first 16 characters and with a vector scan
// beyond. Each character a call may change, and each sequence longer than a
// byte, stands once at every place of texts from empty to past two blocks
// of 16 and past the first piece of 4096, inside the document element and
// before it, in text, attribute values and names.
std::vector<Call> PlacedCharacters(HeldTexts& held)
{
    // Characters a call may escape or change, runs that matter in text and comments, and
    // multi-byte sequences.
    const char* const specials[] = {"&", "<", ">", "\"", "'", "\t", "\n", "\r", "\f", "]]>", "]", "-",
                                    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC4\xA6", "\xFF"};
    std::vector<std::size_t> lengths;
    // Every length up to 50, then lengths around 64 and around the piece size of 4096.
    for (std::size_t length = 0; length <= 50; ++length)
        lengths.push_back(length);
    for (std::size_t length : {63, 64, 65, 4095, 4096, 4097, 4113})
        lengths.push_back(length);
    std::vector<Call> calls;
    for (std::size_t length : lengths) {
        // length + 1 characters, so the name is never empty, even for length 0.
        const char* name = held.Hold(std::string(length + 1, 'n'));
        // Text before the element's start tag: for the first length it comes before any element,
        // and later it comes between top-level elements.
        calls.push_back(Text(held.Hold(std::string(length, 'x'))));
        calls.push_back(Start(name));
        calls.push_back(Attribute(held.Hold(std::string(length + 1, 'k')), held.Hold(std::string(length, 'v'))));
        for (const char* special : specials) {
            // Up to a length of 64, every offset is tried. Beyond that, the step is 1 + at % 7 *
            // 97: from 0 to 1, then steps of 98, since 98 keeps at % 7 at 1, giving 1, 99, 197 and
            // so on.
            for (std::size_t at = 0; at < length; at += length > 64 ? 1 + at % 7 * 97 : 1) {
                const char* text = held.Hold(std::string(at, 'x') + special + std::string(length - at, 'y'));
                // The name "a" repeats on the same element, and after the first Text these
                // attributes fall outside the start tag; the test that uses these calls never
                // turns the checks on, so the writers accept them.
                calls.push_back(Attribute("a", text));
                calls.push_back(Text(text));
            }
        }
        // Leaves a bracket at the end of each element, followed by the next texts at document
        // level.
        calls.push_back(Text("]"));
        calls.push_back(End(name));
    }
    return calls;
}

TYPED_TEST(WriterTest, WritingStraightIntoMemoryMatchesTheChunksOfEveryPlacement)
{
    QelBase::SmartPtrI<typename TestFixture::Destination> chunked(new typename TestFixture::Destination);
    QelBase::SmartPtrI<typename TypeParam::Writer> chunkedWriter = TypeParam::Create(chunked.Get());
    QelBase::SmartPtrI<typename TypeParam::MemoryDestination> memory = TypeParam::CreateMemory();
    QelBase::SmartPtrI<typename TypeParam::Writer> memoryWriter = TypeParam::Create(memory.Get());
    // Refused calls too: the names are compared before anything is written.
    HeldTexts held;
    const std::vector<Call> placed = PlacedCharacters(held);
    std::vector<Call> calls;
    // All texts go first, at document level, before any element is written.
    for (const Call& call : placed)
        if (call.operation == Call::Text)
            calls.push_back(call);
    // The three end tags do not match r, so both writers refuse them even without checks; a
    // refused call must write nothing to memory either.
    calls.insert(calls.end(), {Start("r"), End("q"), End("rr"), End("")});
    calls.insert(calls.end(), placed.begin(), placed.end());
    // The second End("r") is an extra closing tag. "]]" followed by ">\r" leaves a bracket run and
    // a carriage return outside the document element.
    calls.insert(calls.end(), {End("r"), End("r"), Text("]]"), Text(">\r")});
    for (const Call& call : calls)
        EXPECT_EQ(LibraryError([&] { TestFixture::Apply(*memoryWriter, call); }),
                  LibraryError([&] { TestFixture::Apply(*chunkedWriter, call); }));
    const auto taken = memory->GetContents();
    typename TestFixture::String expected;
    for (const auto& chunk : chunked->chunks)
        expected += chunk;
    EXPECT_EQ(typename TestFixture::String(taken.Get(), taken.GetLength()), expected);
}

TYPED_TEST(WriterTest, ReleasedWriterWritesNothingMoreAndLetsGoOfItsDestination)
{
    this->Apply({Start("a"), Start("b")});
    // One reference is held here and one by the writer.
    EXPECT_EQ(this->destination->GetReferenceCount(), 2u);
    this->writer = nullptr;
    // Releasing the writer drops its reference to the destination.
    EXPECT_EQ(this->destination->GetReferenceCount(), 1u);
    // Releasing the writer does not close the elements left open.
    EXPECT_EQ(this->destination->chunks, this->WidenAll({"<a", "><b"}));
}

TEST(UTF8Writer, PassesMultiByteSequencesUnchangedInEveryKindOfText)
{
    QelBase::SmartPtrI<UTF8Flavour::Destination> destination(new UTF8Flavour::Destination);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    // A lenient writer passes each byte through unchanged in names, values, text and comments,
    // including the last byte, which starts no valid sequence.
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

TEST(UTF8Writer, RequiringWellFormednessRefusesMalformedUTF8InEveryKindOfText)
{
    const char* const malformed[] = {
        "\x80", // a continuation byte without a lead
        "\xC0\x80", // an overlong form of U+0000
        "\xE0\x80\xAF", // an overlong form of "/"
        "\xED\xA0\x80", // a surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xE2\x82", // cut short at the end
        "\xC3x", // cut short by the next character
        "\xFF",
    };
    for (const char* bytes : malformed) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        QelBase::SmartPtrI<UTF8Flavour::Destination> destination(new UTF8Flavour::Destination);
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
        writer->RequireWellFormedness(true);
        writer->StartElement("r");
        // The faulty bytes sit between two valid characters, so the check must look inside the
        // text.
        const std::string text = std::string("a") + bytes + "b";
        EXPECT_EQ(LibraryError([&] { writer->Attribute("k", text.c_str()); }), L"Invalid UTF-8 sequence.");
        EXPECT_EQ(LibraryError([&] { writer->Characters(text.c_str()); }), L"Invalid UTF-8 sequence.");
        EXPECT_EQ(LibraryError([&] { writer->Comment(text.c_str()); }), L"Invalid UTF-8 sequence.");
        // In names, a faulty sequence is reported as an invalid name rather than as invalid UTF-8.
        EXPECT_EQ(LibraryError([&] { writer->StartElement(text.c_str()); }), L"Invalid name.");
        EXPECT_EQ(LibraryError([&] { writer->Attribute(text.c_str(), "v"); }), L"Invalid name.");
        // Each sequence gets a fresh writer, and after the five refusals only the first start tag
        // has been written.
        EXPECT_EQ(destination->chunks, std::vector<std::string>{"<r"});
    }
}

TEST(WideCharWriter, RequiringWellFormednessRefusesSurrogatesAndValuesBeyondUnicode)
{
    std::vector<std::wstring> faulty = {
        {L'a', static_cast<wchar_t>(0xD800)}, {static_cast<wchar_t>(0xDC00), L'a'},
        {static_cast<wchar_t>(0xDBFF), L'a'}, {static_cast<wchar_t>(0xFFFE)},
        {static_cast<wchar_t>(0xFFFF)},
    };
    // Only a 32-bit wchar_t can hold these; a 16-bit one would read the
    // first pair as U+10000.
    if constexpr (sizeof(wchar_t) == 4) {
        // On a 32-bit wchar_t the two units are not combined, so each one is a lone surrogate.
        faulty.push_back({static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC00)});
        faulty.push_back({static_cast<wchar_t>(0x110000)});
        faulty.push_back({static_cast<wchar_t>(-1)});
    }
    for (const std::wstring& text : faulty) {
        SCOPED_TRACE(static_cast<unsigned long>(text[0]));
        QelBase::SmartPtrI<WideCharFlavour::Destination> destination(new WideCharFlavour::Destination);
        QelBase::SmartPtrI<Olvex::WideCharWriter> writer = Olvex::CreateWideCharWriter(destination.Get());
        writer->RequireWellFormedness(true);
        writer->StartElement(L"r");
        EXPECT_EQ(LibraryError([&] { writer->Attribute(L"k", text.c_str()); }), L"Invalid character.");
        EXPECT_EQ(LibraryError([&] { writer->Characters(text.c_str()); }), L"Invalid character.");
        EXPECT_EQ(LibraryError([&] { writer->Comment(text.c_str()); }), L"Invalid character.");
        // A leading "a" keeps the faulty units out of the first place in the name.
        EXPECT_EQ(LibraryError([&] { writer->StartElement((L"a" + text).c_str()); }), L"Invalid name.");
        EXPECT_EQ(LibraryError([&] { writer->Attribute((L"a" + text).c_str(), L"v"); }), L"Invalid name.");
        EXPECT_EQ(destination->chunks, std::vector<std::wstring>{L"<r"});
    }
}

// Characters whose low byte is that of a markup character must not be
// mistaken for it.
TEST(WideCharWriter, PassesCharactersBeyondASCIIUnchangedWhateverTheirLowByte)
{
    QelBase::SmartPtrI<WideCharFlavour::Destination> destination(new WideCharFlavour::Destination);
    QelBase::SmartPtrI<Olvex::WideCharWriter> writer = Olvex::CreateWideCharWriter(destination.Get());
    // Each low byte matches a character the writer treats specially: 0x13E ends in 0x3E, the code
    // of ">"; 0x126 in 0x26, "&"; 0x13C in 0x3C, "<"; 0x122 in 0x22, the double quote; 0x10C in
    // 0x0C, the form feed; and 0x12D in 0x2D, the hyphen.
    const std::wstring lookalikes = {L'\x13E', L'\x126',   L'\x13C',
                                     L'\x122', L'\x10C',   L'\x12D',
                                     L'\x12D', L'\x1F600', static_cast<wchar_t>(0x10003C),
                                     L'\x12D'};
    writer->StartElement(L"a");
    // After "]]", a writer that read only low bytes would take U+013E for ">" and escape it.
    writer->Characters((L"]]" + lookalikes).c_str());
    writer->Attribute(L"k", lookalikes.c_str());
    // After the leading hyphen, the repeated U+012D would look like "--" to such a writer.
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
    // The writer receives the reader's events directly, as its handler.
    reader->SetEventHandler(writer.Get());
    reader->Parse("<a k=\"1 &amp; &quot;2&quot;\"><b>x &lt; y</b><!--c--><e/></a>");
    std::string copy;
    for (const std::string& chunk : destination->chunks)
        copy += chunk;
    // Escapes in the attribute value and in the text come back as they were read, and the empty
    // element takes the short form.
    EXPECT_EQ(copy, "<a k=\"1 &amp; &quot;2&quot;\"><b>x &lt; y</b><!--c--><e/></a>");
}

// What a UTF-8 writer installed as the handler of a reader of document
// types writes for document.
std::string CopyOf(const char* document, bool namespaces = false, bool strictWriter = false)
{
    QelBase::SmartPtrI<UTF8Flavour::Destination> destination(new UTF8Flavour::Destination);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    // The writer's checks and namespace handling are set from the arguments; the reader is given
    // the same namespace setting.
    writer->RequireWellFormedness(strictWriter);
    writer->ProcessNamespaces(namespaces);
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    // Without this, the reader would not be allowed the document type declarations these cases
    // begin with.
    reader->AllowDocumentTypeDeclaration(true);
    reader->ProcessNamespaces(namespaces);
    reader->SetEventHandler(writer.Get());
    reader->Parse(document);
    std::string copy;
    for (const std::string& chunk : destination->chunks)
        copy += chunk;
    return copy;
}

// A reference the reader passed over in content goes out as a reference,
// where it was; one in an attribute value stays left out of it.
TEST(UTF8Writer, KeepsSkippedEntitiesWhenInstalledAsAReadersHandler)
{
    // In the second case, single quotes around the system identifier become double quotes, and
    // references passed over in attribute values leave nothing, so k becomes "1" and m empty,
    // while &v; in the content stays.
    const struct {
        const char* document;
        const char* copy;
    } cases[] = {
        {"<!DOCTYPE a [<!ENTITY css SYSTEM 'a.css'>]><a>x&css;y<b>&css;</b></a>",
         "<!DOCTYPE a [<!ENTITY css SYSTEM 'a.css'>]><a>x&css;y<b>&css;</b></a>"},
        {"<!DOCTYPE a SYSTEM 'a.dtd'><a k='1&u;'>&v;<b m='&w;'/></a>",
         "<!DOCTYPE a SYSTEM \"a.dtd\"><a k=\"1\">&v;<b m=\"\"/></a>"},
    };
    // Each case is copied with and without namespaces, with the writer requiring well-formedness.
    for (const bool namespaces : {false, true})
        for (const auto& c : cases)
            EXPECT_EQ(CopyOf(c.document, namespaces, true), c.copy);
}

// Processing instructions and the document type go out as read, the
// internal subset as written.
TEST(UTF8Writer, CopiesInstructionsAndTheDocumentTypeWhenInstalledAsAReadersHandler)
{
    // Whitespace between an instruction's target and data becomes one space. The document type's
    // identifiers are requoted and separated by single spaces, the internal subset is kept as
    // written, and &e;, which is declared there, is expanded to x.
    const struct {
        const char* document;
        const char* copy;
    } cases[] = {
        {"<?xml-stylesheet href='a.xsl'?><a><?p?>x<?q  d?></a><?r s?>",
         "<?xml-stylesheet href='a.xsl'?><a><?p?>x<?q d?></a><?r s?>"},
        {"<!DOCTYPE  a PUBLIC '-//P//EN'\n'a.dtd' [<!ENTITY e 'x'>\n<!-- c -->]><a>&e;</a>",
         "<!DOCTYPE a PUBLIC \"-//P//EN\" \"a.dtd\" [<!ENTITY e 'x'>\n<!-- c -->]><a>x</a>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyOf(c.document), c.copy);
}

} // namespace
