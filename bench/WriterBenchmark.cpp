// Replays the events of the generated document into this library's UTF-8
// writer over a memory destination, with and without its well-formedness
// checks, and into libxml2's xmlTextWriter over a memory buffer, and
// reports output throughput and the ratios.
#include "BenchReporter.h"
#include "DocumentGenerator.h"

#include "Olvex/Olvex.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <string>
#include <vector>

namespace {

// One recorded call: first holds the element name, text or attribute name; second is set only for
// an attribute's value and is null otherwise. Both point into a Recording's string block, so they
// stay valid only while that recording lives and its block no longer grows.
struct Event {
    enum Kind { START, ATTRIBUTE, CHARACTERS, COMMENT, END } kind;
    const char* first;
    const char* second;
};

// The events with their strings laid out one after another in one block, in
// document order, so that replaying them costs both writers the same few
// cache misses a caller's own data would.
class Recording : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Each handler copies its strings into the block at once, since the reader's pointers need not
    // outlive the call.
    void StartElement(const char* name) override { Add(Event::START, name, nullptr); }
    void Attribute(const char* name, const char* value) override { Add(Event::ATTRIBUTE, name, value); }
    void Characters(const char* text) override { Add(Event::CHARACTERS, text, nullptr); }
    void Comment(const char* text) override { Add(Event::COMMENT, text, nullptr); }
    void EndElement(const char* name) override { Add(Event::END, name, nullptr); }

    // Turns the recorded offsets into pointers once the block has stopped growing.
    std::vector<Event> Events() const
    {
        // Pointers are made only here because appending to the block may reallocate it and move
        // earlier text. Offsets hold two entries per event: the first string's at 2*i and the
        // second's, or NONE, at 2*i+1.
        std::vector<Event> events;
        events.reserve(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i)
            events.push_back({kinds[i], strings.data() + offsets[2 * i],
                              offsets[2 * i + 1] == NONE ? nullptr : strings.data() + offsets[2 * i + 1]});
        return events;
    }

private:
    // Marks a missing second string; no stored string can start at this offset.
    static constexpr std::size_t NONE = ~std::size_t(0);

    void Add(Event::Kind kind, const char* first, const char* second)
    {
        kinds.push_back(kind);
        offsets.push_back(Store(first));
        offsets.push_back(second ? Store(second) : NONE);
    }
    // Appends the text and its terminator so each string reads as a C string from its offset;
    // storing "ab" then "c" into an empty block gives offsets 0 and 3.
    std::size_t Store(const char* text)
    {
        const std::size_t offset = strings.size();
        strings.append(text).push_back('\0');
        return offset;
    }

    std::string strings;
    std::vector<Event::Kind> kinds;
    std::vector<std::size_t> offsets;
};

const std::vector<Event>& Events()
{
    // Built once, on the first call: a 32 MiB document is parsed and every event recorded,
    // whitespace between elements included so both writers replay it. The static pointer keeps the
    // recording, and so the events' strings, alive until exit.
    static const QelBase::SmartPtrI<Recording> recording = [] {
        const std::string document = OlvexBench::GenerateDocument(32u << 20);
        QelBase::SmartPtrI<Recording> recorder(new Recording);
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SkipIgnorableWhitespace(false);
        reader->SetEventHandler(recorder.Get());
        reader->Parse(document.c_str());
        return recorder;
    }();
    static const std::vector<Event> events = recording->Events();
    return events;
}

void WriteEvents(benchmark::State& state, bool requireWellFormedness)
{
    const std::vector<Event>& events = Events();
    std::size_t bytes = 0;
    // A fresh destination and writer each iteration keep output from piling up; every iteration
    // writes the same events, so the last length stands for all.
    for (auto _ : state) {
        QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> destination = Olvex::CreateUTF8MemoryBufferDestination();
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
        writer->RequireWellFormedness(requireWellFormedness);
        writer->Declaration("UTF-8");
        for (const Event& event : events) {
            switch (event.kind) {
            case Event::START: writer->StartElement(event.first); break;
            case Event::ATTRIBUTE: writer->Attribute(event.first, event.second); break;
            case Event::CHARACTERS: writer->Characters(event.first); break;
            case Event::COMMENT: writer->Comment(event.first); break;
            case Event::END: writer->EndElement(event.first); break;
            }
        }
        bytes = destination->GetContents().GetLength();
    }
    // Throughput counts output bytes, iterations times one document's written length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void Olvex_Write(benchmark::State& state) { WriteEvents(state, false); }

void Olvex_WriteRequiringWellFormedness(benchmark::State& state) { WriteEvents(state, true); }

// libxml2 takes unsigned xmlChar strings; the recorded text is reinterpreted, not converted.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

void LibXml2_Write(benchmark::State& state)
{
    const std::vector<Event>& events = Events();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Compression 0 writes plain text into the buffer. Ending the document closes open
        // elements and flushes, so the length is read after that and before the buffer is freed.
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
        xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr);
        for (const Event& event : events) {
            switch (event.kind) {
            case Event::START: xmlTextWriterStartElement(writer, X(event.first)); break;
            case Event::ATTRIBUTE: xmlTextWriterWriteAttribute(writer, X(event.first), X(event.second)); break;
            case Event::CHARACTERS: xmlTextWriterWriteString(writer, X(event.first)); break;
            case Event::COMMENT: xmlTextWriterWriteComment(writer, X(event.first)); break;
            // libxml2's writer tracks open elements itself, so the recorded name is not passed.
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
BENCHMARK(Olvex_WriteRequiringWellFormedness)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LibXml2_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    Olvex::Initializer initializer;
    benchmark::Initialize(&argc, argv);
    // Recording here keeps the parse out of the first benchmark's timing.
    Events(); // recorded before any measurement starts
    OlvexBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Olvex_Write is named first, as the base the other two are set against.
    reporter.PrintRatios("Olvex_Write", {"Olvex_WriteRequiringWellFormedness", "LibXml2_Write"});
    benchmark::Shutdown();
    return 0;
}
