// Parses one generated document with this library's parser, expat and
// libxml2's SAX interface, each with handlers that touch every name, value and
// text, and reports throughput and the ratios against the peers. Where
// pugixml is installed, it parses the same document into its tree, which is
// then walked the same way.
#include "BenchReporter.h"
#include "DocumentGenerator.h"

#include "Olvex/PrivateSource/XMLParser.h"
#include "Olvex/UTF8EventHandler.h"
#include "Qel/QelSynch.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(OLVEX_BENCH_PUGIXML)
# include <pugixml.hpp>
#endif

namespace {

// Sets 32 MiB as the size asked of each generator.
constexpr std::size_t sDocumentBytes = 32u << 20;
// Uses 64,000 bytes, not 64 KiB: a 33,554,432-byte document goes as 524 full chunks and a last one
// of 18,432 bytes.
constexpr std::size_t sChunkBytes = 64000;

// The function-local static is generated once, on first call, and shared by every benchmark; main
// calls it before running so that generation is not timed.
const std::string& Document()
{
    static const std::string document = OlvexBench::GenerateDocument(sDocumentBytes);
    return document;
}

// Holds two documents, ASCII and multi-byte text, each built once on its first request.
const std::string& TextDocument(bool multiByte)
{
    static const std::string ascii = OlvexBench::GenerateTextDocument(sDocumentBytes, false);
    static const std::string multiByteText = OlvexBench::GenerateTextDocument(sDocumentBytes, true);
    return multiByte ? multiByteText : ascii;
}

// What every handler does with a string: read it whole, as a caller that uses
// it would.
struct Checksum {
    std::size_t value = 0;
    // Adds the length and the first byte; an empty string adds 0, its first byte being the
    // terminator.
    void Touch(const char* text) { value += std::strlen(text) + static_cast<unsigned char>(text[0]); }
    // Serves counted strings that are not terminated: the first and last bytes are read only when
    // length is nonzero, so an empty run never reads text[-1].
    void Touch(const char* text, std::size_t length)
    {
        value += length
            + (length ? static_cast<unsigned char>(text[0]) + static_cast<unsigned char>(text[length - 1]) : 0);
    }
};

// Feeds every name, value, text and comment into one Checksum, which keeps adding across
// iterations since the handler outlives them.
class TouchingHandler : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { sum.Touch(name); }
    void Attribute(const char* name, const char* value) override
    {
        sum.Touch(name);
        sum.Touch(value);
    }
    void Characters(const char* text) override { sum.Touch(text); }
    void Comment(const char* text) override { sum.Touch(text); }
    void EndElement(const char* name) override { sum.Touch(name); }
    Checksum sum;
};

void ParseInChunks(benchmark::State& state, const std::string& document, std::size_t chunkBytes)
{
    QelBase::SmartPtrI<TouchingHandler> handler(new TouchingHandler);
    for (auto _ : state) {
        // Builds a fresh parser in each iteration, so its construction is timed, while the handler
        // is reused.
        Olvex::XMLParser parser(handler.Get(), "UTF-8", true, false);
        for (std::size_t offset = 0; offset < document.size(); offset += chunkBytes)
            parser.ParseChunk(document.data() + offset, std::min(chunkBytes, document.size() - offset), false);
        // An empty call with the flag true ends the document.
        parser.ParseChunk(nullptr, 0, true);
    }
    // Using the sum through DoNotOptimize keeps the handlers' work from being dropped as unused.
    benchmark::DoNotOptimize(handler->sum.value);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void Olvex_Parse(benchmark::State& state) { ParseInChunks(state, Document(), sChunkBytes); }

// The whole document as one chunk, as Parse(const char*) hands it over.
void Olvex_ParseWhole(benchmark::State& state) { ParseInChunks(state, Document(), Document().size()); }

void Olvex_ParseLongText(benchmark::State& state) { ParseInChunks(state, TextDocument(false), sChunkBytes); }

void Olvex_ParseMultiByteText(benchmark::State& state) { ParseInChunks(state, TextDocument(true), sChunkBytes); }

void Expat_Parse(benchmark::State& state)
{
    const std::string& document = Document();
    Checksum sum;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, &sum);
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char* name, const XML_Char** attributes) {
                auto* s = static_cast<Checksum*>(data);
                s->Touch(name);
                // expat's attribute array alternates name and value and ends with a null pointer.
                for (; *attributes; attributes += 2) {
                    s->Touch(attributes[0]);
                    s->Touch(attributes[1]);
                }
            },
            [](void* data, const XML_Char* name) { static_cast<Checksum*>(data)->Touch(name); });
        // expat's text is counted and not terminated, hence the length overload.
        XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
            static_cast<Checksum*>(data)->Touch(text, static_cast<std::size_t>(length));
        });
        XML_SetCommentHandler(parser,
                              [](void* data, const XML_Char* text) { static_cast<Checksum*>(data)->Touch(text); });
        for (std::size_t offset = 0; offset < document.size(); offset += sChunkBytes) {
            const std::size_t length = std::min(sChunkBytes, document.size() - offset);
            if (XML_Parse(parser, document.data() + offset, static_cast<int>(length), 0) != XML_STATUS_OK)
                state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        }
        if (XML_Parse(parser, nullptr, 0, 1) != XML_STATUS_OK)
            state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        XML_ParserFree(parser);
    }
    benchmark::DoNotOptimize(sum.value);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

void LibXml2_SAX_Parse(benchmark::State& state)
{
    const std::string& document = Document();
    Checksum sum;
    xmlSAXHandler sax;
    // Zeroing leaves every callback not set here null, and XML_SAX2_MAGIC makes libxml2 call
    // startElementNs and endElementNs.
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void* data, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                            int attributeCount, int, const xmlChar** attributes) {
        auto* s = static_cast<Checksum*>(data);
        s->Touch(reinterpret_cast<const char*>(localName));
        for (int i = 0; i < attributeCount; ++i) {
            // libxml2 passes five pointers per attribute (local name, prefix, URI, value start,
            // value end), so the value is touched by its length.
            s->Touch(reinterpret_cast<const char*>(attributes[i * 5]));
            const auto* begin = reinterpret_cast<const char*>(attributes[i * 5 + 3]);
            const auto* end = reinterpret_cast<const char*>(attributes[i * 5 + 4]);
            s->Touch(begin, static_cast<std::size_t>(end - begin));
        }
    };
    sax.endElementNs = [](void* data, const xmlChar* localName, const xmlChar*, const xmlChar*) {
        static_cast<Checksum*>(data)->Touch(reinterpret_cast<const char*>(localName));
    };
    sax.characters = [](void* data, const xmlChar* text, int length) {
        static_cast<Checksum*>(data)->Touch(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    };
    // CDATA sections count as text, as they do for the other handlers.
    sax.cdataBlock = sax.characters;
    sax.comment = [](void* data, const xmlChar* text) {
        static_cast<Checksum*>(data)->Touch(reinterpret_cast<const char*>(text));
    };
    for (auto _ : state) {
        // Creates a push context with no first bytes and no file name; the bytes arrive through
        // xmlParseChunk, the last call with terminate set.
        xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &sum, nullptr, 0, nullptr);
        for (std::size_t offset = 0; offset < document.size(); offset += sChunkBytes) {
            const std::size_t length = std::min(sChunkBytes, document.size() - offset);
            if (xmlParseChunk(context, document.data() + offset, static_cast<int>(length), 0) != 0)
                state.SkipWithError("libxml2 parse error");
        }
        if (xmlParseChunk(context, nullptr, 0, 1) != 0)
            state.SkipWithError("libxml2 parse error");
        xmlFreeParserCtxt(context);
    }
    benchmark::DoNotOptimize(sum.value);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

#if defined(OLVEX_BENCH_PUGIXML)
void Touch(const pugi::xml_node& node, Checksum& sum)
{
    // Touches each element by name before and after its children, as start and end events would
    // be, and every other node by its value.
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            sum.Touch(child.name());
            for (pugi::xml_attribute attribute = child.first_attribute(); attribute;
                 attribute = attribute.next_attribute()) {
                sum.Touch(attribute.name());
                sum.Touch(attribute.value());
            }
            Touch(child, sum);
            sum.Touch(child.name());
        } else {
            sum.Touch(child.value());
        }
    }
}

// In place, as pugixml is meant to be used for speed: each iteration parses a
// fresh copy of the document, and the copy is part of the measured work.
void Pugixml_Parse(benchmark::State& state)
{
    const std::string& document = Document();
    // The buffer is allocated once and refilled each iteration, because parsing in place alters
    // it.
    std::vector<char> copy(document.size());
    Checksum sum;
    const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_cdata;
    for (auto _ : state) {
        std::memcpy(copy.data(), document.data(), document.size());
        pugi::xml_document tree;
        const pugi::xml_parse_result result
            = tree.load_buffer_inplace(copy.data(), copy.size(), options, pugi::encoding_utf8);
        if (!result)
            state.SkipWithError(result.description());
        Touch(tree, sum);
    }
    benchmark::DoNotOptimize(sum.value);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

BENCHMARK(Pugixml_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

BENCHMARK(Olvex_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Olvex_ParseWhole)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Olvex_ParseLongText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Olvex_ParseMultiByteText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Expat_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LibXml2_SAX_Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes Google Benchmark's own flags from argv before anything is generated.
    benchmark::Initialize(&argc, argv);
    // Generated before any measurement starts.
    Document();
    TextDocument(false);
    TextDocument(true);
    OlvexBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Sets Olvex_Parse against each of the three peers, named by their registered functions.
    reporter.PrintRatios("Olvex_Parse", {"Expat_Parse", "LibXml2_SAX_Parse", "Pugixml_Parse"});
    benchmark::Shutdown();
    return 0;
}
