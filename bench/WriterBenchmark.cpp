// Replays the events of the generated document into this library's UTF-8
// writer over a memory destination and into libxml2's xmlTextWriter over a
// memory buffer, and reports output throughput and the ratio.
#include "BenchReporter.h"
#include "DocumentGenerator.h"

#include "Olvex/Olvex.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <string>
#include <vector>

namespace {

struct Event {
    enum Kind { START, ATTRIBUTE, CHARACTERS, COMMENT, END } kind;
    std::string first;
    std::string second;
};

class Recorder : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { events.push_back({Event::START, name, {}}); }
    void Attribute(const char* name, const char* value) override { events.push_back({Event::ATTRIBUTE, name, value}); }
    void Characters(const char* text) override { events.push_back({Event::CHARACTERS, text, {}}); }
    void Comment(const char* text) override { events.push_back({Event::COMMENT, text, {}}); }
    void EndElement(const char* name) override { events.push_back({Event::END, name, {}}); }
    std::vector<Event> events;
};

const std::vector<Event>& Events()
{
    static const std::vector<Event> events = [] {
        const std::string document = OlvexBench::GenerateDocument(32u << 20);
        QelBase::SmartPtrI<Recorder> recorder(new Recorder);
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SkipIgnorableWhitespace(false);
        reader->SetEventHandler(recorder.Get());
        reader->Parse(document.c_str());
        return recorder->events;
    }();
    return events;
}

void Olvex_Write(benchmark::State& state)
{
    const std::vector<Event>& events = Events();
    std::size_t bytes = 0;
    for (auto _ : state) {
        QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> destination = Olvex::CreateUTF8MemoryBufferDestination();
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
        writer->Declaration("UTF-8");
        for (const Event& event : events) {
            switch (event.kind) {
            case Event::START: writer->StartElement(event.first.c_str()); break;
            case Event::ATTRIBUTE: writer->Attribute(event.first.c_str(), event.second.c_str()); break;
            case Event::CHARACTERS: writer->Characters(event.first.c_str()); break;
            case Event::COMMENT: writer->Comment(event.first.c_str()); break;
            case Event::END: writer->EndElement(event.first.c_str()); break;
            }
        }
        bytes = destination->GetContents().GetLength();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

void LibXml2_Write(benchmark::State& state)
{
    const std::vector<Event>& events = Events();
    std::size_t bytes = 0;
    for (auto _ : state) {
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr);
        for (const Event& event : events) {
            switch (event.kind) {
            case Event::START: xmlTextWriterStartElement(writer, X(event.first)); break;
            case Event::ATTRIBUTE: xmlTextWriterWriteAttribute(writer, X(event.first), X(event.second)); break;
            case Event::CHARACTERS: xmlTextWriterWriteString(writer, X(event.first)); break;
            case Event::COMMENT: xmlTextWriterWriteComment(writer, X(event.first)); break;
            case Event::END: xmlTextWriterEndElement(writer); break;
            }
        }
        xmlTextWriterEndDocument(writer);
        xmlFreeTextWriter(writer);
        bytes = static_cast<std::size_t>(xmlBufferLength(buffer));
        xmlBufferFree(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(Olvex_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LibXml2_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    Olvex::Initializer initializer;
    benchmark::Initialize(&argc, argv);
    OlvexBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("Olvex_Write", {"LibXml2_Write"});
    benchmark::Shutdown();
    return 0;
}
