// Makes one of the benchmark documents (128 KiB) and reads it once, for
// counting the instructions a reading takes under an emulator, where a timed
// benchmark means nothing (scripts/check-aarch64.sh --count). With "none"
// it only makes the document, which gives the count to subtract. "views"
// reads through a handler of views and "pullviews" through the pull reader's
// views, each taking the size of what "push" touches (element names,
// attributes, text); "pull" touches the pull reader's C strings as "push"
// touches the handler's.
//
//     OlvexReadOnce mixed|text|paragraphs|multibyte|attributes|atom|utf16
//                   none|push|strict|views|pull|pullviews|write

#include "DocumentGenerator.h"
#include "Olvex/Olvex.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Touches what it is given, so that nothing is left unread.
class Touching : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Only the first byte of each string is read; an empty string gives its terminator, 0.
    void StartElement(const char* name) override { sum += static_cast<unsigned char>(name[0]); }
    void Attribute(const char* name, const char* value) override
    {
        sum += static_cast<unsigned char>(name[0]) + static_cast<unsigned char>(value[0]);
    }
    void Characters(const char* text) override { sum += static_cast<unsigned char>(text[0]); }

    unsigned long sum = 0;
};

// The same through views, taking each string's size.
class ViewTouching : public Olvex::UTF8ViewEventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Adds only sizes, so the bytes behind the views are not read.
    void StartElement(std::string_view name) override { sum += name.size(); }
    void Attribute(std::string_view name, std::string_view value) override { sum += name.size() + value.size(); }
    void Characters(std::string_view text) override { sum += text.size(); }

    unsigned long sum = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Both a document kind and a reading are required; otherwise the usage is printed and the exit
    // status is 2.
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: OlvexReadOnce mixed|text|paragraphs|multibyte|attributes|atom|utf16 "
                     "none|push|strict|views|pull|pullviews|write\n");
        return 2;
    }
    const std::string kind = argv[1], reading = argv[2];
    // Asks 131,072 bytes of each generator.
    const std::size_t bytes = 128 * 1024;
    std::string document;
    if (kind == "mixed")
        document = OlvexBench::GenerateDocument(bytes);
    else if (kind == "text")
        document = OlvexBench::GenerateTextDocument(bytes, false);
    else if (kind == "paragraphs")
        document = OlvexBench::GenerateParagraphDocument(bytes);
    else if (kind == "multibyte")
        document = OlvexBench::GenerateTextDocument(bytes, true);
    else if (kind == "attributes")
        document = OlvexBench::GenerateAttributeDocument(bytes);
    else if (kind == "atom")
        document = OlvexBench::GenerateNamespaceDocument(bytes);
    else if (kind == "utf16")
        document = OlvexBench::ToUTF16LE(OlvexBench::GenerateUTF16Text(bytes));
    else
        return 2;

    // Kept alive until main returns, around every reader and writer made below.
    Olvex::Initializer initializer;
    // The source points into document, which stays alive until main returns; its size is cast to
    // unsigned long.
    QelBase::SmartPtrI<Olvex::Source> source
        = Olvex::CreateMemorySource(document.data(), static_cast<unsigned long>(document.size()));
    // Created for every reading, though only push and strict use it.
    QelBase::SmartPtrI<Touching> touching(new Touching);
    unsigned long sum = 0;
    if (reading == "push" || reading == "strict") {
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        // Strict differs from push only by SetConformingOptions.
        if (reading == "strict")
            reader->SetConformingOptions();
        reader->SetEventHandler(touching.Get());
        reader->Parse(*source);
        sum = touching->sum;
    } else if (reading == "views") {
        QelBase::SmartPtrI<ViewTouching> viewTouching(new ViewTouching);
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SetViewEventHandler(viewTouching.Get());
        reader->Parse(*source);
        sum = viewTouching->sum;
    } else if (reading == "pull") {
        QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
        reader->Start(*source);
        // Takes the first byte of a C string, the same touch as the push handler's.
        const auto first = [](const char* text) { return static_cast<unsigned char>(text[0]); };
        // event is assigned in the condition; the loop stops at END_OF_DOCUMENT, and events other
        // than start and characters fall to default.
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            switch (event) {
            case Olvex::PullEvent::START_ELEMENT:
                sum += first(reader->GetName());
                // The attribute count is read once per start element.
                for (std::size_t i = 0, count = reader->GetAttributeCount(); i < count; ++i)
                    sum += first(reader->GetAttributeName(i)) + first(reader->GetAttributeValue(i));
                break;
            case Olvex::PullEvent::CHARACTERS: sum += first(reader->GetText()); break;
            default: break;
            }
        }
    } else if (reading == "pullviews") {
        QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
        reader->Start(*source);
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            switch (event) {
            case Olvex::PullEvent::START_ELEMENT:
                sum += reader->GetNameView().size();
                for (std::size_t i = 0, count = reader->GetAttributeCount(); i < count; ++i)
                    sum += reader->GetAttributeNameView(i).size() + reader->GetAttributeValueView(i).size();
                break;
            case Olvex::PullEvent::CHARACTERS: sum += reader->GetTextView().size(); break;
            default: break;
            }
        }
    } else if (reading == "write") {
        // The writer serves as the reader's handler, so every event read is written to memory, and
        // sum becomes the output's length.
        QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> destination = Olvex::CreateUTF8MemoryBufferDestination();
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SetEventHandler(writer.Get());
        reader->Parse(*source);
        sum = destination->GetContents().GetLength();
    } else if (reading != "none") {
        return 2;
    }
    // The exit status depends on sum, so the reading's result counts as used; it is 1 only when
    // sum is exactly 1.
    return sum == 1 ? 1 : 0;
}
