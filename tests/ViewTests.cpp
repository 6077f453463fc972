#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Logs what a handler of views receives, each line tagged with its name.
class ViewLogger : public Olvex::UTF8ViewEventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    ViewLogger(std::string name, Events& log) : name(std::move(name)), log(log) { }

    void StartElement(std::string_view element) override
    {
        Record("start " + std::string(element));
        if (onStart)
            onStart(std::string(element));
    }
    void Attribute(std::string_view key, std::string_view value) override
    {
        Record("attr " + std::string(key) + "=" + std::string(value));
    }
    void Characters(std::string_view text) override { Record("text " + std::string(text)); }
    void EndElement(std::string_view element) override { Record("end " + std::string(element)); }

    std::function<void(const std::string&)> onStart;

private:
    void Record(const std::string& line) { log.push_back(name + ": " + line); }

    std::string name;
    Events& log;
};

class StringLogger : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    StringLogger(std::string name, Events& log) : name(std::move(name)), log(log) { }

    void StartElement(const char* element) override
    {
        Record("start " + std::string(element));
        if (onStart)
            onStart(element);
    }
    void Attribute(const char* key, const char* value) override { Record("attr " + std::string(key) + "=" + value); }
    void Characters(const char* text) override { Record("text " + std::string(text)); }
    void EndElement(const char* element) override { Record("end " + std::string(element)); }

    std::function<void(const std::string&)> onStart;

private:
    void Record(const std::string& line) { log.push_back(name + ": " + line); }

    std::string name;
    Events& log;
};

// A handler of either kind may hand an element's content to one of the
// other kind; references are held and let go as for handlers of one kind.
TEST(ViewHandlers, ShareTheHandlerStackWithHandlersOfCStrings)
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    Events log;
    QelBase::SmartPtrI<ViewLogger> views(new ViewLogger("V", log));
    QelBase::SmartPtrI<StringLogger> strings(new StringLogger("S", log));
    views->onStart = [&](const std::string& element) {
        if (element == "e")
            reader->SetEventHandler(strings.Get());
    };
    strings->onStart = [&](const std::string& element) {
        if (element == "f")
            reader->SetViewEventHandler(views.Get());
    };
    reader->SetViewEventHandler(views.Get());
    reader->Parse("<r><e k='v&amp;w'>t<f g='h'>u</f>x</e><s/></r>");
    EXPECT_EQ(log, (Events{"V: start r", "V: start e", "V: attr k=v&w", "S: text t", "S: start f", "S: attr g=h",
                           "V: text u", "S: end f", "S: text x", "V: end e", "V: start s", "V: end s",
                           "V: end r"}));
    EXPECT_EQ(strings->GetReferenceCount(), 1u);
    reader->SetEventHandler(strings.Get());
    EXPECT_EQ(views->GetReferenceCount(), 2u) << "the attribute handler of the last element";
    reader = nullptr;
    EXPECT_EQ(views->GetReferenceCount(), 1u);
    EXPECT_EQ(strings->GetReferenceCount(), 1u);
}

// Gives the bytes in chunks of a fixed size.
class ChunkSource : public Olvex::Source, public QelSynch::NotReferenceCounted {
public:
    ChunkSource(const std::string& bytes, std::size_t chunk) : bytes(bytes), chunk(chunk) { }
    const char* GetEncoding() override { return nullptr; }
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        const std::size_t length = std::min({chunk, bytes.size() - offset, std::size_t(buffer.GetCapacity())});
        std::memcpy(buffer.GetData(), bytes.data() + offset, length);
        buffer.SetSize(static_cast<unsigned long>(length));
        offset += length;
    }

private:
    const std::string& bytes;
    std::size_t chunk;
    std::size_t offset = 0;
};

// Every string of the current event, through its view.
std::vector<std::string_view> Views(const Olvex::PullReader& reader)
{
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
    const std::string document = "<r xmlns='urn:r' xmlns:p='urn:p'><caf\xC3\xA9 p:\xC3\xA9t\xC3\xA9=\"d\xC3\xA9j\xC3\xA0 &amp; "
                                 "vu\" b='2'>cr\xC3\xA8me &lt; br\xC3\xBBl\xC3\xA9" "e<!--n\xC3\xB8te--></caf\xC3\xA9>"
                                 "<?t d\xC3\xA4" "ta?></r>";
    Events expected;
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
    EXPECT_EQ(expected.size(), 7u);
}

TEST(PullViews, CompareWithoutMeasuring)
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    reader->Start("<feed><title>T</title></feed>");
    std::string titles;
    for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;)
        if (event == Olvex::PullEvent::START_ELEMENT && reader->GetNameView() == "title"
            && reader->Next() == Olvex::PullEvent::CHARACTERS)
            titles += reader->GetTextView();
    EXPECT_EQ(titles, "T");
}

} // namespace
