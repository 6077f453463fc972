/*
 * Tests of the pull reader. A document is started from a narrow or wide string, a memory source or
 * a source that hands out bytes in chunks of a set size, and Next is called until END_OF_DOCUMENT.
 * Describe turns each event into a text line, so whole runs compare as vectors. Reading at every
 * chunk size checks that events, locations and string views come out the same wherever the input
 * is cut. Other tests cover Skip, refused misuse, errors that persist until the next Start,
 * options shared with the push reader, and switching from string views to C strings.
 */
#include "Olvex/Olvex.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Gives the bytes in chunks of a fixed size.
class ChunkSource : public Olvex::Source, public QelSynch::NotReferenceCounted {
public:
    ChunkSource(const std::string& bytes, std::size_t chunk) : bytes(bytes), chunk(chunk) { }
    const char* GetEncoding() override { return nullptr; }
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        // Each read gives at most chunk bytes, fewer at the end or when the buffer is smaller. For
        // 10 bytes in chunks of 4 the sizes are 4, 4, 2, then 0 at every later read.
        const std::size_t length = std::min({chunk, bytes.size() - offset, std::size_t(buffer.GetCapacity())});
        std::memcpy(buffer.GetData(), bytes.data() + offset, length);
        buffer.SetSize(static_cast<unsigned long>(length));
        offset += length;
    }

private:
    // A reference, not a copy, so the caller's string must outlive the source, as each test's
    // local document does.
    const std::string& bytes;
    std::size_t chunk;
    // Bytes handed out so far; each read moves it forward by the length it copied.
    std::size_t offset = 0;
};

// The current event as a line; "" for END_OF_DOCUMENT.
std::string Describe(Olvex::PullReader& reader, Olvex::PullEvent event)
{
    std::string line;
    switch (event) {
    case Olvex::PullEvent::START_ELEMENT:
        // Attributes follow as name=value, then prefix mappings as +prefix=uri. An empty prefix,
        // the default namespace, gives "+=uri".
        line = std::string("start ") + reader.GetName();
        for (std::size_t i = 0; i < reader.GetAttributeCount(); ++i)
            line += std::string(" ") + reader.GetAttributeName(i) + "=" + reader.GetAttributeValue(i);
        for (std::size_t i = 0; i < reader.GetPrefixMappingCount(); ++i)
            line += std::string(" +") + reader.GetPrefixMappingPrefix(i) + "=" + reader.GetPrefixMappingUri(i);
        break;
    case Olvex::PullEvent::END_ELEMENT:
        line = std::string("end ") + reader.GetName();
        // An end lists its mappings as -prefix, in the reader's order, which the first test
        // expects to be the reverse of the start's.
        for (std::size_t i = 0; i < reader.GetPrefixMappingCount(); ++i)
            line += std::string(" -") + reader.GetPrefixMappingPrefix(i);
        break;
    case Olvex::PullEvent::CHARACTERS: line = std::string("text ") + reader.GetText(); break;
    case Olvex::PullEvent::COMMENT: line = std::string("comment ") + reader.GetText(); break;
    case Olvex::PullEvent::PROCESSING_INSTRUCTION:
        line = std::string("pi ") + reader.GetName() + "|" + reader.GetText();
        break;
    case Olvex::PullEvent::DOCUMENT_TYPE: {
        // Public id, system id and internal subset may each be null. A null part becomes "-", so
        // every part keeps its place between the bars.
        const auto part = [](const char* text) { return std::string(text ? text : "-"); };
        line = std::string("doctype ") + reader.GetName() + "|" + part(reader.GetPublicId()) + "|"
            + part(reader.GetSystemId()) + "|" + part(reader.GetInternalSubset());
        break;
    }
    case Olvex::PullEvent::SKIPPED_ENTITY: line = std::string("skip ") + reader.GetName(); break;
    case Olvex::PullEvent::END_OF_DOCUMENT: break;
    }
    return line;
}

// Every event to the end, and the error's text if one ends the reading.
Events ReadAll(Olvex::PullReader& reader)
{
    Events events;
    try {
        // Next throws on a malformed document or a failing source. The catch records the message
        // as the last line, so a test can expect where the error comes among the events.
        for (Olvex::PullEvent event; (event = reader.Next()) != Olvex::PullEvent::END_OF_DOCUMENT;)
            events.push_back(Describe(reader, event));
    } catch (const std::exception& error) {
        events.push_back(std::string("error: ") + error.what());
    }
    return events;
}

// The Initializer is declared before the reader, so it is constructed first and destroyed last.
// Each test reuses the one reader through repeated Start calls.
struct PullReaderFixture : ::testing::Test {
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
};

TEST_F(PullReaderFixture, GivesEachEventWithItsNamesTextsAndLengths)
{
    reader->AllowDocumentTypeDeclaration(true);
    reader->ProcessNamespaces(true);
    // With namespaces on, names come out as {uri}local. The prefixed q:b gets urn:q, and the
    // unprefixed a stays without a namespace.
    reader->Start("<!DOCTYPE r SYSTEM 's'><?p d?><r xmlns='urn:r' xmlns:q='urn:q' a='1' q:b='x&amp;y'>"
                  "t<!--c--><q:e/></r>");
    EXPECT_EQ(ReadAll(*reader), (Events{"doctype r|-|s|-", "pi p|d",
                                        "start {urn:r}r a=1 {urn:q}b=x&y +=urn:r +q=urn:q", "text t",
                                        "comment c", "start {urn:q}e", "end {urn:q}e", "end {urn:r}r -q -"}));

    // Start begins a new document on the same reader; with namespaces off, names come out as
    // written.
    reader->ProcessNamespaces(false);
    reader->Start("<r a='1' bb='x&amp;y'>caf\xC3\xA9</r>");
    ASSERT_EQ(reader->Next(), Olvex::PullEvent::START_ELEMENT);
    EXPECT_EQ(reader->GetNameLength(), 1u);
    // FindAttribute matches whole names. "bb" is found with &amp; already replaced; "b" is not
    // matched as a prefix of "bb" and gives null.
    EXPECT_STREQ(reader->FindAttribute("bb"), "x&y");
    EXPECT_EQ(reader->FindAttribute("b"), nullptr);
    EXPECT_EQ(reader->GetAttributeNameLength(1), 2u);
    EXPECT_EQ(reader->GetAttributeValueLength(1), 3u);
    // A start element has no text, given as an empty string rather than null.
    EXPECT_STREQ(reader->GetText(), "");
    ASSERT_EQ(reader->Next(), Olvex::PullEvent::CHARACTERS);
    // Lengths count bytes: "caf\xC3\xA9" is four characters but five bytes.
    EXPECT_EQ(reader->GetTextLength(), 5u);
    // Attributes belong to the start event only; once the next event is read they are gone.
    EXPECT_EQ(reader->GetAttributeCount(), 0u);
    EXPECT_EQ(reader->FindAttribute("a"), nullptr);
    ASSERT_EQ(reader->Next(), Olvex::PullEvent::END_ELEMENT);
    EXPECT_EQ(reader->Next(), Olvex::PullEvent::END_OF_DOCUMENT);
    // Once the end is reached, further calls keep returning END_OF_DOCUMENT.
    EXPECT_EQ(reader->Next(), Olvex::PullEvent::END_OF_DOCUMENT);
}

TEST_F(PullReaderFixture, EveryEntryPointGivesTheSameEventsAndLocations)
{
    const std::string document = "<r>\n <a x='1'>caf\xC3\xA9</a>\r\n<b/></r>";
    const std::wstring wide = L"<r>\n <a x='1'>caf\u00E9</a>\r\n<b/></r>";
    // Each event is tagged with the line and column taken right after Next returned it.
    const auto located = [this] {
        Events events;
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            const Olvex::Location at = reader->GetLocation();
            events.push_back(Describe(*reader, event) + " @" + std::to_string(at.line) + ":"
                             + std::to_string(at.column));
        }
        return events;
    };
    // Columns count characters and start at 1. "<a" is at 2:2, after the newline and one space;
    // its text starts at 2:11, after the nine characters of "<a x='1'>". "</a" is at 2:15,
    // although the é takes two bytes. "\r\n" counts as one line end, so <b/> starts at 3:1, and
    // its empty end has the same place.
    const Events expected{"start r @1:1", "start a x=1 @2:2", "text caf\xC3\xA9 @2:11", "end a @2:15",
                          "start b @3:1", "end b @3:1", "end r @3:5"};
    reader->Start(document.c_str());
    EXPECT_EQ(located(), expected);
    reader->Start(wide.c_str());
    EXPECT_EQ(located(), expected);
    // Every chunk size from one byte to the whole document, so each token and the two bytes of the
    // é are cut at every place.
    for (std::size_t chunk = 1; chunk <= document.size(); ++chunk) {
        ChunkSource source(document, chunk);
        reader->Start(source);
        EXPECT_EQ(located(), expected) << "chunks of " << chunk;
    }
    QelBase::SmartPtrI<Olvex::Source> memory = Olvex::CreateMemorySource(document.data(), document.size());
    reader->Start(*memory);
    EXPECT_EQ(located(), expected);
}

// Skip, at each start element in turn and at every chunk size, leaves out
// exactly that element's content.
TEST_F(PullReaderFixture, SkipPassesOverAnElementsContentAtEveryDepth)
{
    const std::string document = "<r><a k='v'><b>x<c/>y</b><!--n--></a>z<d><e><f/></e></d><g/></r>";
    reader->Start(document.c_str());
    const Events all = ReadAll(*reader);
    // skipped indexes start elements in document order among those still read; the loop ends when
    // no start has that index.
    for (std::size_t skipped = 0;; ++skipped) {
        // The expected events: those of the whole document without the
        // content of the skipped-th start element.
        Events expected;
        // The expectation comes from the full run. Once the chosen start is kept, depth counts
        // nested starts and ends, and lines are dropped until depth returns to 0, so the matching
        // end is kept. For skipped 0 only "start r" and "end r" remain.
        std::size_t starts = 0, depth = 0;
        bool found = false;
        for (const std::string& line : all) {
            const bool start = line.compare(0, 6, "start ") == 0, end = line.compare(0, 4, "end ") == 0;
            if (depth > 0) {
                depth += start ? 1 : end ? -1 : 0;
                if (depth > 0)
                    continue;
            } else if (start && starts++ == skipped) {
                found = true;
                depth = 1;
            }
            expected.push_back(line);
        }
        if (!found)
            break;
        for (std::size_t chunk = 1; chunk <= document.size(); ++chunk) {
            ChunkSource source(document, chunk);
            reader->Start(source);
            Events events;
            std::size_t seen = 0;
            for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
                events.push_back(Describe(*reader, event));
                // At the chosen start, Skip reads through its content and returns the end element
                // with the same name. That end is recorded here because the loop's Next moves past
                // it.
                if (event == Olvex::PullEvent::START_ELEMENT && seen++ == skipped) {
                    const std::string name = reader->GetName();
                    ASSERT_EQ(reader->Skip(), Olvex::PullEvent::END_ELEMENT);
                    EXPECT_EQ(reader->GetName(), name);
                    events.push_back(Describe(*reader, Olvex::PullEvent::END_ELEMENT));
                }
            }
            EXPECT_EQ(events, expected) << "skipping start " << skipped << ", chunks of " << chunk;
        }
    }
}

TEST_F(PullReaderFixture, SkipFindsTheErrorsInWhatItSkips)
{
    // The two Next calls stop on start a. Skipping a reaches </a> while b is still open, so Skip
    // throws the mismatch instead of passing over it.
    reader->Start("<r><a><b></a></r>");
    ASSERT_EQ(reader->Next(), Olvex::PullEvent::START_ELEMENT);
    ASSERT_EQ(reader->Next(), Olvex::PullEvent::START_ELEMENT);
    try {
        reader->Skip();
        ADD_FAILURE() << "no error";
    } catch (const Olvex::Exception& error) {
        EXPECT_STREQ(error.what(), "Closing tag does not match the opening tag.");
    }
}

TEST_F(PullReaderFixture, MisuseIsRefused)
{
    // Runs the action and returns the text of the Olvex::Exception it throws, or "(no exception)".
    const auto error = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const Olvex::Exception& refused) {
            return refused.what();
        }
        return "(no exception)";
    };
    EXPECT_EQ(error([this] { reader->Next(); }), "Olvex::PullReaderImpl::Next(): No document started.");
    EXPECT_EQ(error([this] { reader->Start(static_cast<const char*>(nullptr)); }),
              "Olvex::PullReaderImpl::Start(): Null string.");
    EXPECT_EQ(error([this] { reader->Start(static_cast<const wchar_t*>(nullptr)); }),
              "Olvex::PullReaderImpl::Start(): Null string.");
    // Skip needs a current start element: right after Start there is none, and after two Next
    // calls the current event is the text t.
    reader->Start("<r>t</r>");
    EXPECT_EQ(error([this] { reader->Skip(); }), "Olvex::PullReaderImpl::Skip(): No element to skip.");
    reader->Next();
    reader->Next();
    EXPECT_EQ(error([this] { reader->Skip(); }), "Olvex::PullReaderImpl::Skip(): No element to skip.");
}

// The events before an error come first, then the error, again at each
// call, at the place the push reader gives; Start begins afresh.
TEST_F(PullReaderFixture, AnErrorComesAfterTheEventsBeforeItAndStays)
{
    const std::string document = "<r><a>x</a>\n <b></c></r>";
    // The push reader parses the same document first; its message and location are what the pull
    // reader must report.
    QelBase::SmartPtrI<Olvex::UTF8Reader> push = Olvex::CreateUTF8Reader();
    std::string pushError;
    try {
        push->Parse(document.c_str());
    } catch (const Olvex::Exception& error) {
        pushError = error.what();
    }
    const Olvex::Location pushLocation = push->GetLocation();
    reader->Start(document.c_str());
    EXPECT_EQ(ReadAll(*reader),
              (Events{"start r", "start a", "text x", "end a", "start b", "error: " + pushError}));
    // Each call after the error throws the same message, and the location stays at the error.
    for (int again = 0; again < 2; ++again) {
        try {
            reader->Next();
            ADD_FAILURE() << "no error";
        } catch (const Olvex::Exception& error) {
            EXPECT_EQ(error.what(), pushError);
        }
        EXPECT_EQ(reader->GetLocation().line, pushLocation.line);
        EXPECT_EQ(reader->GetLocation().column, pushLocation.column);
        EXPECT_EQ(reader->GetLocation().offset, pushLocation.offset);
    }
    // Start clears the error, so a new document reads normally.
    reader->Start("<ok/>");
    EXPECT_EQ(ReadAll(*reader), (Events{"start ok", "end ok"}));
}

// A source's error reaches the caller of Next as it was thrown.
TEST_F(PullReaderFixture, ASourcesErrorPassesThrough)
{
    // The first read gives "<r>text" and every later read throws. The start element comes out
    // before the error, but the unfinished text yields no event.
    class FailingSource : public Olvex::Source, public QelSynch::NotReferenceCounted {
    public:
        const char* GetEncoding() override { return nullptr; }
        void ReadBytes(QelDataType::Binary& buffer) override
        {
            if (reads++)
                throw std::runtime_error("disk gone");
            std::memcpy(buffer.GetData(), "<r>text", 7);
            buffer.SetSize(7);
        }
        int reads = 0;
    } source;
    reader->Start(source);
    EXPECT_EQ(ReadAll(*reader), (Events{"start r", "error: disk gone"}));
}

TEST_F(PullReaderFixture, TakesTheSameOptionsAsThePushReader)
{
    // The declared ISO-8859-1 turns the byte \xE9 into UTF-8 \xC3\xA9. The newline in the
    // attribute becomes a space, and \r\n in content becomes \n. A piece size of 1 sends the line
    // end and the é as separate texts, and the space inside s is kept.
    const std::string document = "<?xml version='1.0' encoding='ISO-8859-1'?><r a='x\ny'>\r\n\xE9<s> </s></r>";
    reader->SkipIgnorableWhitespace(false);
    reader->NormalizeLineEnds(true);
    reader->NormalizeAttributeValues(true);
    reader->ApplyDeclaredEncoding(true);
    reader->SetTextPieceSize(1);
    ChunkSource source(document, 7);
    reader->Start(source);
    EXPECT_EQ(ReadAll(*reader), (Events{"start r a=x y", "text \n", "text \xC3\xA9", "start s", "text  ",
                                        "end s", "end r"}));
    // A depth of 1 admits r but not the s nested in it.
    reader->SetMaximumDepth(1);
    reader->Start("<r><s/></r>");
    EXPECT_EQ(ReadAll(*reader), (Events{"start r", "error: Element is nested deeper than the maximum depth."}));
}

// One call for a conforming processor: a document type read, white space
// kept, line ends and values normalized before namespaces are read (the
// W3C's rmt-ns10-012), strictly; the other options stay.
TEST_F(PullReaderFixture, ConformingOptionsReadAsXMLAsks)
{
    // The maximum depth set here stays after SetConformingOptions, as the second document's error
    // shows.
    reader->SetMaximumDepth(2);
    reader->SetConformingOptions();
    // The ATTLIST makes xmlns:b an NMTOKEN, so ' urn:x ' is normalized to 'urn:x' before
    // namespaces are read. a:k and b:k then both name {urn:x}k and are refused as duplicates.
    reader->Start("<!DOCTYPE r [<!ATTLIST r xmlns:b NMTOKEN #IMPLIED>]>"
                  "<r xmlns:a='urn:x' xmlns:b=' urn:x ' a:k='1' b:k='2'/>");
    EXPECT_EQ(ReadAll(*reader),
              (Events{"doctype r|-|-|<!ATTLIST r xmlns:b NMTOKEN #IMPLIED>", "error: Duplicate attribute."}));
    // ext is declared nowhere in this document, so &ext; comes out as a skipped entity. The \r\n
    // in k's value becomes one space, and in content it becomes \n. With depth 2, r and s pass but
    // t fails.
    reader->Start("<!DOCTYPE r SYSTEM 'r.dtd'><r xmlns='urn:x' k='\r\n1'>\r\n&ext;<s><t/></s></r>");
    EXPECT_EQ(ReadAll(*reader),
              (Events{"doctype r|-|r.dtd|-", "start {urn:x}r k= 1 +=urn:x", "text \n", "skip ext", "start {urn:x}s",
                      "error: Element is nested deeper than the maximum depth."}));
}

// Every string of the current event, through its view.
std::vector<std::string_view> Views(const Olvex::PullReader& reader)
{
    // The order is name, text, each attribute's name and value, then each mapping's prefix and
    // URI. It matches Strings, so the two vectors compare item by item.
    std::vector<std::string_view> views{reader.GetNameView(), reader.GetTextView()};
    for (std::size_t i = 0; i < reader.GetAttributeCount(); ++i) {
        views.push_back(reader.GetAttributeNameView(i));
        views.push_back(reader.GetAttributeValueView(i));
    }
    for (std::size_t i = 0; i < reader.GetPrefixMappingCount(); ++i) {
        views.push_back(reader.GetPrefixMappingPrefixView(i));
        views.push_back(reader.GetPrefixMappingUriView(i));
    }
    return views;
}

// The same strings through the getters of C strings.
std::vector<std::string> Strings(const Olvex::PullReader& reader)
{
    std::vector<std::string> strings{reader.GetName(), reader.GetText()};
    for (std::size_t i = 0; i < reader.GetAttributeCount(); ++i) {
        strings.push_back(reader.GetAttributeName(i));
        strings.push_back(reader.GetAttributeValue(i));
    }
    for (std::size_t i = 0; i < reader.GetPrefixMappingCount(); ++i) {
        strings.push_back(reader.GetPrefixMappingPrefix(i));
        strings.push_back(reader.GetPrefixMappingUri(i));
    }
    return strings;
}

// Each view is its getter's string, and keeps it while the reader is asked
// about the event, until the next Next: the document is read in chunks of
// every size, so that names, values and texts are cut, within a character
// too, and one document as a string.
TEST(PullViews, AreTheGettersStringsAndHoldThemUntilTheNextEvent)
{
    Olvex::Initializer initializer;
    // Non-ASCII names, values, comment and instruction data, with entity references in both a
    // value and the text, so chunked reading cuts multi-byte characters and references.
    const std::string document = "<r xmlns='urn:r' xmlns:p='urn:p'><caf\xC3\xA9 p:\xC3\xA9t\xC3\xA9=\"d\xC3\xA9j\xC3\xA0 &amp; "
                                 "vu\" b='2'>cr\xC3\xA8me &lt; br\xC3\xBBl\xC3\xA9" "e<!--n\xC3\xB8te--></caf\xC3\xA9>"
                                 "<?t d\xC3\xA4" "ta?></r>";
    Events expected;
    // Chunk 0 reads the whole string and gives the expectation; chunk sizes 1 to 16 must match it.
    for (std::size_t chunk = 0; chunk <= 16; ++chunk) {
        QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
        reader->ProcessNamespaces(true);
        ChunkSource source(document, chunk);
        if (chunk)
            reader->Start(source);
        else
            reader->Start(document.c_str());
        Events events;
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            const std::vector<std::string_view> views = Views(*reader);
            const std::vector<std::string> strings = Strings(*reader);
            // These calls come after the views are taken and before they are compared, so every
            // view must survive them.
            reader->GetLocation();
            reader->FindAttribute("b");
            ASSERT_EQ(views.size(), strings.size());
            for (std::size_t i = 0; i < views.size(); ++i)
                EXPECT_EQ(views[i], strings[i]) << "chunks of " << chunk << ", event " << events.size();
            std::string line;
            for (const std::string& text : strings)
                line += text + "|";
            events.push_back(line);
        }
        if (chunk == 0)
            expected = events;
        else
            EXPECT_EQ(events, expected) << "chunks of " << chunk;
    }
    // Seven events: the start and end of both elements, one text, the comment and the instruction,
    // so the text comes as a single event.
    EXPECT_EQ(expected.size(), 7u);
}

// A reader switches from views to C strings at any event, in the middle of
// the tokens it read in one go too: the strings, and the locations of the
// events after (whose line count passes names that end at a line end), are
// those of a reading with views alone.
TEST(PullViews, GiveWayToCStringsAtAnyEvent)
{
    Olvex::Initializer initializer;
    // Line ends inside tags, both \r\n and a lone \r, and entity references make tokens that span
    // lines and need unescaping.
    const std::string document = "<r>\n<a\n x='1'\r\n y='&lt;'/>t<b\n>u &amp; v</b\n>\n<c\r/>w<d>x</d></r>";
    Events expected;
    // switchAt is how many events are read through views before the rest use C strings; 0 reads C
    // strings throughout and gives the expectation.
    for (std::size_t switchAt = 0; switchAt <= 14; ++switchAt) {
        QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
        reader->Start(document.c_str());
        Events events;
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            const Olvex::Location location = reader->GetLocation();
            std::string line = std::to_string(location.line) + ":" + std::to_string(location.column) + " ";
            if (events.size() < switchAt) {
                for (const std::string_view view : Views(*reader))
                    line += std::string(view) + "|";
            } else {
                for (const std::string& text : Strings(*reader))
                    line += text + "|";
            }
            events.push_back(line);
        }
        if (switchAt == 0)
            expected = events;
        else
            EXPECT_EQ(events, expected) << "views up to event " << switchAt;
    }
    EXPECT_EQ(expected.size(), 14u);
}

TEST(PullViews, CompareWithoutMeasuring)
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    // GetNameView compares with a literal directly, and after the following Next the text view is
    // appended to the std::string.
    reader->Start("<feed><title>T</title></feed>");
    std::string titles;
    for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;)
        if (event == Olvex::PullEvent::START_ELEMENT && reader->GetNameView() == "title"
            && reader->Next() == Olvex::PullEvent::CHARACTERS)
            titles += reader->GetTextView();
    EXPECT_EQ(titles, "T");
}

} // namespace
