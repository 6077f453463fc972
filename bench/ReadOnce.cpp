// Makes one of the benchmark documents (128 KiB) and reads it once, for
// counting the instructions a reading takes under an emulator, where a timed
// benchmark means nothing (scripts/check-aarch64.sh --count). With "none"
// it only makes the document, which gives the count to subtract.
//
//     OlvexReadOnce mixed|text|multibyte|attributes|atom|utf16 none|push|strict|pull|write

#include "DocumentGenerator.h"
#include "Olvex/Olvex.h"

#include <cstdio>
#include <string>

namespace {

// Touches what it is given, so that nothing is left unread.
class Touching : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { sum += static_cast<unsigned char>(name[0]); }
    void Attribute(const char* name, const char* value) override
    {
        sum += static_cast<unsigned char>(name[0]) + static_cast<unsigned char>(value[0]);
    }
    void Characters(const char* text) override { sum += static_cast<unsigned char>(text[0]); }

    unsigned long sum = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: OlvexReadOnce mixed|text|multibyte|attributes|atom|utf16 none|push|strict|pull|write\n");
        return 2;
    }
    const std::string kind = argv[1], reading = argv[2];
    const std::size_t bytes = 128 * 1024;
    std::string document;
    if (kind == "mixed")
        document = OlvexBench::GenerateDocument(bytes);
    else if (kind == "text")
        document = OlvexBench::GenerateTextDocument(bytes, false);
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

    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::Source> source
        = Olvex::CreateMemorySource(document.data(), static_cast<unsigned long>(document.size()));
    QelBase::SmartPtrI<Touching> touching(new Touching);
    unsigned long sum = 0;
    if (reading == "push" || reading == "strict") {
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        if (reading == "strict")
            reader->SetConformingOptions();
        reader->SetEventHandler(touching.Get());
        reader->Parse(*source);
        sum = touching->sum;
    } else if (reading == "pull") {
        QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
        reader->Start(*source);
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;)
            sum += event == Olvex::PullEvent::CHARACTERS ? reader->GetTextLength() : reader->GetNameLength();
    } else if (reading == "write") {
        QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> destination = Olvex::CreateUTF8MemoryBufferDestination();
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SetEventHandler(writer.Get());
        reader->Parse(*source);
        sum = destination->GetContents().GetLength();
    } else if (reading != "none") {
        return 2;
    }
    return sum == 1 ? 1 : 0;
}
