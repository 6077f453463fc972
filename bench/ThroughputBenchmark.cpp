// Reads, writes and copies generated documents with this library's public
// API and with expat, libxml2, pugixml, rapidxml and quick-xml, and reports
// MB/s for each, with a summary per document against the best peer.
//
// Reading: every contender touches every name, value and text (its length
// and first byte). expat and libxml2's SAX interface take the bytes in 64 KB
// chunks; pugixml and rapidxml parse a fresh copy in place, the copy counted,
// and then walk their tree. quick-xml (Rust, built from bench/quickxml) runs
// as a program of its own on the document's file: it reads the file into
// memory, parses it with its borrowing reader (its namespace reader for the
// namespace document) as many times as Google Benchmark asks, and prints the
// CPU time of each, which stands as the iteration's time; starting it and
// reading the file are not counted. Olvex reads through each of its entry points: a
// UTF-8 string, a wide string (converted beforehand), a caller's Source
// handing out 64 KB chunks, CreateMemorySource, and CreateFileSource over a
// file written beforehand, so the page cache holds it and the figure is the
// reading, not the disk; and through a handler of views (UTF8ViewEventHandler)
// from the string and the Source, touching each string through its size.
// The pull group sets the pull reader against the push reader doing the
// same work, each with C strings and with views.
//
// Writing: the events of a document, recorded once with each run of text as
// one call, replayed into Olvex's UTF-8 and wide writers over memory
// destinations and into libxml2's xmlTextWriter over a memory buffer; pugixml
// saves a tree loaded once into a string. MB/s are of the output; the wide
// writer's count the UTF-8 bytes of the same text, which it matches character
// for character.
//
// The strict reading and writing (RequireWellFormedness) are measured on
// their own, through the chunked Source and the UTF-8 writer, to set against
// the default figures.
//
// Copying, end to end, from a file to a file: Olvex's reader into its writer
// over a file destination; pugixml loading and saving; expat with hand-written
// escaping output; libxml2's SAX interface into its xmlTextWriter. Each makes
// its output durable and renames it into place, as the library's file
// destination does, and is timed by the wall clock.
//
// Options of its own, before Google Benchmark's: --document_mb=N sets the
// size of each generated document (default 32), --copy_mb=N adds copies of a
// generated file of N MiB (1024 for the large-file figures). The summary
// follows Google Benchmark's report on standard output, or goes to standard
// error when --benchmark_format=json keeps standard output for the JSON.
#include "BenchReporter.h"
#include "DocumentGenerator.h"

#include "Olvex/Olvex.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/xmlwriter.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(OLVEX_BENCH_PUGIXML)
# include <pugixml.hpp>
#endif
#if defined(OLVEX_BENCH_RAPIDXML)
# include <rapidxml/rapidxml.hpp>
#endif
#if defined(OLVEX_BENCH_QUICKXML)
# include <stdio.h>
#endif

namespace {

constexpr std::size_t sChunkBytes = 64u << 10;

struct Document {
    std::string name;
    // The bytes every reader gets.
    std::string bytes;
    // The same text as UTF-8, for the wide string; empty when bytes are UTF-8.
    std::string utf8;
    bool utf16 = false;
    // In the encoding its declaration names, which only Olvex's sources read
    // (ApplyDeclaredEncoding); a caller's source then names none.
    bool declaredEncoding = false;
    std::string path;

    const std::string& Text() const { return utf8.empty() ? bytes : utf8; }
};

// A folder of its own under TMPDIR (or /tmp), removed with what it holds.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/olvex-throughput-XXXXXX";
        if (!::mkdtemp(&pattern[0]))
            throw std::runtime_error("cannot create a folder like " + pattern);
        path = pattern;
    }
    ~TemporaryFolder()
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
        ::rmdir(path.c_str());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string File(const std::string& name)
    {
        files.push_back(path + "/" + name);
        return files.back();
    }

private:
    std::string path;
    std::vector<std::string> files;
};

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::wstring Widen(const std::string& path) { return std::wstring(path.begin(), path.end()); }

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// Runs one iteration's work, turning a failure into a skipped benchmark that
// says why, so a peer that cannot read a document shows as missing rather
// than fast.
bool Run(benchmark::State& state, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const QelBase::Message& error) {
        state.SkipWithError(Narrow(error.GetMessage()).c_str());
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    return false;
}

// What every reader does with a string: read it whole, as a caller that uses
// it would.
struct Checksum {
    std::size_t value = 0;
    void Touch(const char* text) { value += std::strlen(text) + static_cast<unsigned char>(text[0]); }
    void Touch(const char* text, std::size_t length)
    {
        value += length
            + (length ? static_cast<unsigned char>(text[0]) + static_cast<unsigned char>(text[length - 1]) : 0);
    }
    void Touch(std::string_view text) { Touch(text.data(), text.size()); }
};

void Finish(benchmark::State& state, const Checksum& sum, std::size_t bytes)
{
    benchmark::DoNotOptimize(sum.value);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---- Reading with Olvex --------------------------------------------------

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

// The same through the handler of views: every string with its length.
class ViewTouchingHandler : public Olvex::UTF8ViewEventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(std::string_view name) override { sum.Touch(name); }
    void Attribute(std::string_view name, std::string_view value) override
    {
        sum.Touch(name);
        sum.Touch(value);
    }
    void Characters(std::string_view text) override { sum.Touch(text); }
    void Comment(std::string_view text) override { sum.Touch(text); }
    void EndElement(std::string_view name) override { sum.Touch(name); }
    Checksum sum;
};

// A caller's own source over bytes in memory: 64 KB at a time, or less when
// the reader's buffer is smaller. It names the encoding itself and so leaves
// out a byte-order mark.
class ChunkSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit ChunkSource(const Document& document)
        : encoding(document.utf16              ? Olvex::ENCODING_UTF16LE
                   : document.declaredEncoding ? nullptr
                                               : Olvex::ENCODING_UTF8),
          next(document.bytes.data() + (document.utf16 ? 2 : 0)), end(document.bytes.data() + document.bytes.size())
    {
    }
    const char* GetEncoding() override { return encoding; }
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        const std::size_t length = std::min({std::size_t(buffer.GetCapacity()), sChunkBytes, std::size_t(end - next)});
        std::memcpy(buffer.GetData(), next, length);
        next += length;
        buffer.SetSize(static_cast<unsigned long>(length));
    }

private:
    const char* encoding;
    const char* next;
    const char* end;
};

enum class Entry { STRING, WIDE, SOURCE, MEMORY_SOURCE, FILE_SOURCE };

// Reads through a TouchingHandler, or a ViewTouchingHandler.
template <class Handler = TouchingHandler>
void ReadWithOlvex(benchmark::State& state, const Document& document, Entry entry, bool wellFormed = false,
                   bool namespaces = false)
{
    const std::wstring wide = entry == Entry::WIDE ? OlvexBench::ToWide(document.Text()) : std::wstring();
    const std::wstring path = Widen(document.path);
    QelBase::SmartPtrI<Handler> handler(new Handler);
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    if constexpr (std::is_base_of_v<Olvex::UTF8ViewEventHandler, Handler>)
        reader->SetViewEventHandler(handler.Get());
    else
        reader->SetEventHandler(handler.Get());
    reader->RequireWellFormedness(wellFormed);
    reader->ProcessNamespaces(namespaces);
    reader->ApplyDeclaredEncoding(document.declaredEncoding);
    for (auto _ : state) {
        const bool parsed = Run(state, [&] {
            switch (entry) {
            case Entry::STRING: reader->Parse(document.bytes.c_str()); break;
            case Entry::WIDE: reader->Parse(wide.c_str()); break;
            case Entry::SOURCE: {
                QelBase::SmartPtrI<ChunkSource> source(new ChunkSource(document));
                reader->Parse(*source);
                break;
            }
            case Entry::MEMORY_SOURCE: {
                QelBase::SmartPtrI<Olvex::Source> source
                    = Olvex::CreateMemorySource(document.bytes.data(), document.bytes.size());
                reader->Parse(*source);
                break;
            }
            case Entry::FILE_SOURCE: {
                QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(path.c_str());
                reader->Parse(*source);
                break;
            }
            }
        });
        if (!parsed)
            break;
    }
    Finish(state, handler->sum, document.bytes.size());
}

// The current pull event's strings as C strings, which the touch measures,
// or as views, whose sizes it takes.
struct PulledStrings {
    static const char* Name(const Olvex::PullReader& reader) { return reader.GetName(); }
    static const char* Text(const Olvex::PullReader& reader) { return reader.GetText(); }
    static const char* AttributeName(const Olvex::PullReader& reader, std::size_t i)
    {
        return reader.GetAttributeName(i);
    }
    static const char* AttributeValue(const Olvex::PullReader& reader, std::size_t i)
    {
        return reader.GetAttributeValue(i);
    }
};

struct PulledViews {
    static std::string_view Name(const Olvex::PullReader& reader) { return reader.GetNameView(); }
    static std::string_view Text(const Olvex::PullReader& reader) { return reader.GetTextView(); }
    static std::string_view AttributeName(const Olvex::PullReader& reader, std::size_t i)
    {
        return reader.GetAttributeNameView(i);
    }
    static std::string_view AttributeValue(const Olvex::PullReader& reader, std::size_t i)
    {
        return reader.GetAttributeValueView(i);
    }
};

// The same work in a pull loop: every name, value and text touched as the
// handlers above touch it, through the Strings given.
template <class Strings = PulledStrings>
void ReadWithOlvexPull(benchmark::State& state, const Document& document, Entry entry, bool namespaces = false)
{
    Checksum sum;
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    reader->ProcessNamespaces(namespaces);
    reader->ApplyDeclaredEncoding(document.declaredEncoding);
    for (auto _ : state) {
        const bool parsed = Run(state, [&] {
            QelBase::SmartPtrI<ChunkSource> source;
            if (entry == Entry::STRING) {
                reader->Start(document.bytes.c_str());
            } else {
                source = new ChunkSource(document);
                reader->Start(*source);
            }
            for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
                switch (event) {
                case Olvex::PullEvent::START_ELEMENT:
                    sum.Touch(Strings::Name(*reader));
                    for (std::size_t i = 0, count = reader->GetAttributeCount(); i < count; ++i) {
                        sum.Touch(Strings::AttributeName(*reader, i));
                        sum.Touch(Strings::AttributeValue(*reader, i));
                    }
                    break;
                case Olvex::PullEvent::END_ELEMENT: sum.Touch(Strings::Name(*reader)); break;
                case Olvex::PullEvent::CHARACTERS:
                case Olvex::PullEvent::COMMENT: sum.Touch(Strings::Text(*reader)); break;
                default: break;
                }
            }
        });
        if (!parsed)
            break;
    }
    Finish(state, sum, document.bytes.size());
}

// ---- Reading with the peers ----------------------------------------------

// In namespace mode (XML_ParserCreateNS) expat reports a name in a
// namespace as its uri and local name joined by a separator.
void ReadWithExpat(benchmark::State& state, const Document& document, bool namespaces = false)
{
    Checksum sum;
    for (auto _ : state) {
        XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '}') : XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &sum);
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char* name, const XML_Char** attributes) {
                auto* s = static_cast<Checksum*>(data);
                s->Touch(name);
                for (; *attributes; attributes += 2) {
                    s->Touch(attributes[0]);
                    s->Touch(attributes[1]);
                }
            },
            [](void* data, const XML_Char* name) { static_cast<Checksum*>(data)->Touch(name); });
        XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
            static_cast<Checksum*>(data)->Touch(text, static_cast<std::size_t>(length));
        });
        XML_SetCommentHandler(parser,
                              [](void* data, const XML_Char* text) { static_cast<Checksum*>(data)->Touch(text); });
        bool parsed;
        std::size_t length;
        for (std::size_t offset = 0;; offset += length) {
            length = std::min(sChunkBytes, document.bytes.size() - offset);
            parsed = XML_Parse(parser, document.bytes.data() + offset, static_cast<int>(length), length == 0)
                == XML_STATUS_OK;
            if (!parsed)
                state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
            if (!parsed || length == 0)
                break;
        }
        XML_ParserFree(parser);
        if (!parsed)
            break;
    }
    Finish(state, sum, document.bytes.size());
}

// Predefined references are replaced in attribute values too (libxml2
// otherwise hands "&#38;" on for "&amp;"), and the limits on depth and text
// size that guard untrusted input are lifted for the deep and long documents.
constexpr int sLibXml2Options = XML_PARSE_NOENT | XML_PARSE_HUGE;

// Feeds bytes to a libxml2 push parser in 64 KB chunks.
template <class Next> bool PushToLibXml2(xmlSAXHandler& sax, void* data, Next next)
{
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, data, nullptr, 0, nullptr);
    xmlCtxtUseOptions(context, sLibXml2Options);
    bool parsed = true;
    for (;;) {
        const char* bytes = nullptr;
        const std::size_t length = next(bytes);
        parsed = xmlParseChunk(context, bytes, static_cast<int>(length), length == 0) == 0;
        if (!parsed || length == 0)
            break;
    }
    parsed = parsed && context->wellFormed;
    xmlFreeParserCtxt(context);
    return parsed;
}

void ReadWithLibXml2(benchmark::State& state, const Document& document)
{
    Checksum sum;
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void* data, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                            int attributeCount, int, const xmlChar** attributes) {
        auto* s = static_cast<Checksum*>(data);
        s->Touch(reinterpret_cast<const char*>(localName));
        for (int i = 0; i < attributeCount; ++i) {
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
    sax.cdataBlock = sax.characters;
    sax.comment = [](void* data, const xmlChar* text) {
        static_cast<Checksum*>(data)->Touch(reinterpret_cast<const char*>(text));
    };
    for (auto _ : state) {
        std::size_t offset = 0;
        const bool parsed = PushToLibXml2(sax, &sum, [&](const char*& bytes) {
            const std::size_t length = std::min(sChunkBytes, document.bytes.size() - offset);
            bytes = document.bytes.data() + offset;
            offset += length;
            return length;
        });
        if (!parsed) {
            state.SkipWithError("libxml2 parse error");
            break;
        }
    }
    Finish(state, sum, document.bytes.size());
}

#if defined(OLVEX_BENCH_PUGIXML)
constexpr unsigned sPugixmlOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_cdata;

void Touch(const pugi::xml_node& node, Checksum& sum)
{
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

void ReadWithPugixml(benchmark::State& state, const Document& document)
{
    std::vector<char> copy(document.bytes.size());
    Checksum sum;
    for (auto _ : state) {
        std::memcpy(copy.data(), document.bytes.data(), copy.size());
        pugi::xml_document tree;
        const pugi::xml_parse_result result
            = tree.load_buffer_inplace(copy.data(), copy.size(), sPugixmlOptions, pugi::encoding_auto);
        if (!result) {
            state.SkipWithError(result.description());
            break;
        }
        Touch(tree, sum);
    }
    Finish(state, sum, document.bytes.size());
}
#endif

#if defined(OLVEX_BENCH_RAPIDXML)
void Touch(const rapidxml::xml_node<>& node, Checksum& sum)
{
    for (const rapidxml::xml_node<>* child = node.first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element) {
            sum.Touch(child->name());
            for (const rapidxml::xml_attribute<>* attribute = child->first_attribute(); attribute;
                 attribute = attribute->next_attribute()) {
                sum.Touch(attribute->name());
                sum.Touch(attribute->value());
            }
            Touch(*child, sum);
            sum.Touch(child->name());
        } else {
            sum.Touch(child->value());
        }
    }
}

void ReadWithRapidxml(benchmark::State& state, const Document& document)
{
    std::vector<char> copy(document.bytes.size() + 1);
    Checksum sum;
    for (auto _ : state) {
        std::memcpy(copy.data(), document.bytes.c_str(), copy.size());
        const bool parsed = Run(state, [&] {
            // The document's memory pool is too large for the stack.
            const auto tree = std::make_unique<rapidxml::xml_document<>>();
            tree->parse<0>(copy.data());
            Touch(*tree, sum);
        });
        if (!parsed)
            break;
    }
    Finish(state, sum, document.bytes.size());
}
#endif

#if defined(OLVEX_BENCH_QUICKXML)
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The program prints a line "SECONDS MB/S" per repetition and then the
// checksum; an error goes to standard error, which is read with them and
// becomes the reason the benchmark was skipped.
void ReadWithQuickXml(benchmark::State& state, const Document& document, bool namespaces = false)
{
    const std::string command = ShellQuoted(OLVEX_BENCH_QUICKXML) + (namespaces ? " --namespaces " : " ")
        + ShellQuoted(document.path) + " " + std::to_string(state.max_iterations) + " 2>&1";
    std::vector<double> seconds;
    std::string message;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe) {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            char* end;
            const double value = std::strtod(line, &end);
            if (end != line && *end == ' ')
                seconds.push_back(value);
            else if (message.empty() && std::strncmp(line, "checksum ", 9) != 0)
                message.assign(line, std::strcspn(line, "\n"));
        }
    }
    if (!pipe || ::pclose(pipe) != 0 || seconds.size() != static_cast<std::size_t>(state.max_iterations)) {
        state.SkipWithError(message.empty() ? "quick-xml did not run." : message.c_str());
        return;
    }
    std::size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(seconds[next++]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.bytes.size()));
}
#endif

// ---- Writing -------------------------------------------------------------

enum class Kind { START, ATTRIBUTE, CHARACTERS, COMMENT, END };

// A document's events with their strings laid out one after another in one
// block, in document order, so that replaying them costs every writer the
// same few cache misses a caller's own data would.
template <class Char> struct Events {
    struct Event {
        Kind kind;
        const Char* first;
        const Char* second;
    };
    std::basic_string<Char> strings;
    std::vector<Event> list;
};

class Recording : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { Add(Kind::START, name, nullptr); }
    void Attribute(const char* name, const char* value) override { Add(Kind::ATTRIBUTE, name, value); }
    // A run of text that the reader hands over in pieces (a CDATA section
    // beside other text) is replayed as one call, as a caller holding the
    // whole text would make it.
    void Characters(const char* text) override
    {
        if (!kinds.empty() && kinds.back() == Kind::CHARACTERS) {
            strings.pop_back();
            strings.append(text).push_back('\0');
            return;
        }
        Add(Kind::CHARACTERS, text, nullptr);
    }
    void Comment(const char* text) override { Add(Kind::COMMENT, text, nullptr); }
    void EndElement(const char* name) override { Add(Kind::END, name, nullptr); }

    template <class Char, class Convert> Events<Char> Replay(Convert convert) const
    {
        static constexpr std::size_t NONE = ~std::size_t(0);
        Events<Char> events;
        std::vector<std::size_t> offsets;
        offsets.reserve(2 * kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i)
            for (int k = 0; k < 2; ++k) {
                if (!has[2 * i + k]) {
                    offsets.push_back(NONE);
                    continue;
                }
                offsets.push_back(events.strings.size());
                events.strings += convert(std::string(strings.c_str() + stringOffsets[2 * i + k]));
                events.strings += Char(0);
            }
        const Char* base = events.strings.data();
        events.list.reserve(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i)
            events.list.push_back(
                {kinds[i], base + offsets[2 * i], offsets[2 * i + 1] == NONE ? nullptr : base + offsets[2 * i + 1]});
        return events;
    }

private:
    void Add(Kind kind, const char* first, const char* second)
    {
        kinds.push_back(kind);
        Store(first);
        Store(second);
    }
    void Store(const char* text)
    {
        has.push_back(text != nullptr);
        stringOffsets.push_back(strings.size());
        if (text)
            strings.append(text).push_back('\0');
    }

    std::string strings;
    std::vector<Kind> kinds;
    std::vector<bool> has;
    std::vector<std::size_t> stringOffsets;
};

// The events of a document as the library reads them, whitespace included.
QelBase::SmartPtrI<Recording> Record(const Document& document)
{
    QelBase::SmartPtrI<Recording> recording(new Recording);
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->SkipIgnorableWhitespace(false);
    reader->SetEventHandler(recording.Get());
    reader->Parse(document.bytes.c_str());
    return recording;
}

template <class Writer, class Char> void Replay(Writer& writer, const Events<Char>& events)
{
    for (const auto& event : events.list) {
        switch (event.kind) {
        case Kind::START: writer.StartElement(event.first); break;
        case Kind::ATTRIBUTE: writer.Attribute(event.first, event.second); break;
        case Kind::CHARACTERS: writer.Characters(event.first); break;
        case Kind::COMMENT: writer.Comment(event.first); break;
        case Kind::END: writer.EndElement(event.first); break;
        }
    }
}

std::size_t WriteUTF8(const Events<char>& events, bool wellFormed = false)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> destination = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    writer->RequireWellFormedness(wellFormed);
    writer->Declaration("UTF-8");
    Replay(*writer, events);
    return destination->GetContents().GetLength();
}

void WriteWithOlvex(benchmark::State& state, const Document& document, bool wellFormed = false)
{
    const Events<char> events = Record(document)->Replay<char>([](const std::string& text) { return text; });
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = WriteUTF8(events, wellFormed);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void WriteWithOlvexWide(benchmark::State& state, const Document& document)
{
    const QelBase::SmartPtrI<Recording> recording = Record(document);
    const std::size_t bytes = WriteUTF8(recording->Replay<char>([](const std::string& text) { return text; }));
    const Events<wchar_t> events = recording->Replay<wchar_t>(OlvexBench::ToWide);
    for (auto _ : state) {
        QelBase::SmartPtrI<Olvex::WideCharMemoryBufferDestination> destination
            = Olvex::CreateWideCharMemoryBufferDestination();
        QelBase::SmartPtrI<Olvex::WideCharWriter> writer = Olvex::CreateWideCharWriter(destination.Get());
        writer->Declaration("UTF-8");
        Replay(*writer, events);
        benchmark::DoNotOptimize(destination->GetBufferSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// libxml2's writer behind the calls of the library's, for Replay.
struct LibXml2Writer {
    xmlTextWriterPtr writer;
    void StartElement(const char* name) { xmlTextWriterStartElement(writer, X(name)); }
    void Attribute(const char* name, const char* value) { xmlTextWriterWriteAttribute(writer, X(name), X(value)); }
    void Characters(const char* text) { xmlTextWriterWriteString(writer, X(text)); }
    void Comment(const char* text) { xmlTextWriterWriteComment(writer, X(text)); }
    void EndElement(const char*) { xmlTextWriterEndElement(writer); }
};

void WriteWithLibXml2(benchmark::State& state, const Document& document)
{
    const Events<char> events = Record(document)->Replay<char>([](const std::string& text) { return text; });
    std::size_t bytes = 0;
    for (auto _ : state) {
        xmlBufferPtr buffer = xmlBufferCreate();
        LibXml2Writer writer{xmlNewTextWriterMemory(buffer, 0)};
        xmlTextWriterStartDocument(writer.writer, nullptr, "UTF-8", nullptr);
        Replay(writer, events);
        xmlTextWriterEndDocument(writer.writer);
        xmlFreeTextWriter(writer.writer);
        bytes = static_cast<std::size_t>(xmlBufferLength(buffer));
        xmlBufferFree(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

#if defined(OLVEX_BENCH_PUGIXML)
// Whitespace between elements is kept, as in the events the other writers
// replay.
constexpr unsigned sPugixmlCopyOptions = sPugixmlOptions | pugi::parse_ws_pcdata;

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

void WriteWithPugixml(benchmark::State& state, const Document& document)
{
    pugi::xml_document tree;
    if (!tree.load_buffer(document.bytes.data(), document.bytes.size(), sPugixmlCopyOptions, pugi::encoding_auto)) {
        state.SkipWithError("pugixml parse error");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        StringWriter writer;
        tree.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
        bytes = writer.out.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
#endif

// ---- Copying -------------------------------------------------------------

// Makes a peer's copy durable and puts it in its place, as the library's file
// destination does with its own.
void Commit(std::FILE* file, const std::string& temporary, const std::string& target)
{
    const bool written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0)
        throw std::runtime_error("cannot write " + target);
    const std::string folder = target.substr(0, target.rfind('/'));
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

std::FILE* OpenOutput(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    return file;
}

// Reads a file in 64 KB chunks, handing each to read(bytes, length), the
// last one empty.
template <class Read> void ReadFileInChunks(const std::string& path, Read read)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::vector<char> chunk(sChunkBytes);
    std::size_t length;
    do {
        length = std::fread(chunk.data(), 1, chunk.size(), file);
        if (!read(chunk.data(), length)) {
            std::fclose(file);
            throw std::runtime_error("cannot parse " + path);
        }
    } while (length > 0);
    std::fclose(file);
}

void CopyWithOlvex(const std::string& input, const std::string& output)
{
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
        = Olvex::CreateUTF8FileDestination(Widen(output).c_str(), false);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    writer->Declaration("UTF-8");
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->SkipIgnorableWhitespace(false);
    reader->SetEventHandler(writer.Get());
    QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(Widen(input).c_str());
    reader->Parse(*source);
    destination->Commit();
}

// Escaped output written to a file in 64 KB blocks, by hand.
class EscapingOutput {
public:
    explicit EscapingOutput(std::FILE* file) : file(file) { buffer.reserve(2 * sChunkBytes); }
    void Raw(const char* text, std::size_t length)
    {
        buffer.append(text, length);
        if (buffer.size() >= sChunkBytes)
            Flush();
    }
    void Raw(const char* text) { Raw(text, std::strlen(text)); }
    // Escapes what markup would take for its own: "&", "<" and ">" in text,
    // and the quote as well in attribute values.
    void Escaped(const char* text, std::size_t length, bool attribute)
    {
        const char* run = text;
        for (const char* end = text + length; text != end; ++text) {
            const char* replacement;
            switch (*text) {
            case '&': replacement = "&amp;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '"': replacement = attribute ? "&quot;" : nullptr; break;
            default: replacement = nullptr; break;
            }
            if (!replacement)
                continue;
            buffer.append(run, static_cast<std::size_t>(text - run)).append(replacement);
            run = text + 1;
        }
        Raw(run, static_cast<std::size_t>(text - run));
    }
    void Flush()
    {
        if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size())
            throw std::runtime_error("cannot write the copy");
        buffer.clear();
    }

private:
    std::FILE* file;
    std::string buffer;
};

void CopyWithExpat(const std::string& input, const std::string& output)
{
    const std::string temporary = output + ".tmp";
    std::FILE* file = OpenOutput(temporary);
    EscapingOutput out(file);
    out.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &out);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* o = static_cast<EscapingOutput*>(data);
            o->Raw("<");
            o->Raw(name);
            for (; *attributes; attributes += 2) {
                o->Raw(" ");
                o->Raw(attributes[0]);
                o->Raw("=\"");
                o->Escaped(attributes[1], std::strlen(attributes[1]), true);
                o->Raw("\"");
            }
            o->Raw(">");
        },
        [](void* data, const XML_Char* name) {
            auto* o = static_cast<EscapingOutput*>(data);
            o->Raw("</");
            o->Raw(name);
            o->Raw(">");
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        static_cast<EscapingOutput*>(data)->Escaped(text, static_cast<std::size_t>(length), false);
    });
    XML_SetCommentHandler(parser, [](void* data, const XML_Char* text) {
        auto* o = static_cast<EscapingOutput*>(data);
        o->Raw("<!--");
        o->Raw(text);
        o->Raw("-->");
    });
    try {
        ReadFileInChunks(input, [parser](const char* bytes, std::size_t length) {
            return XML_Parse(parser, bytes, static_cast<int>(length), length == 0) == XML_STATUS_OK;
        });
        out.Flush();
    } catch (...) {
        XML_ParserFree(parser);
        std::fclose(file);
        throw;
    }
    XML_ParserFree(parser);
    Commit(file, temporary, output);
}

void CopyWithLibXml2(const std::string& input, const std::string& output)
{
    struct Copy {
        xmlTextWriterPtr writer;
        std::string scratch;
        const xmlChar* Terminated(const xmlChar* begin, const xmlChar* end)
        {
            scratch.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
            return X(scratch.c_str());
        }
    };
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void* data, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                            int attributeCount, int, const xmlChar** attributes) {
        auto* copy = static_cast<Copy*>(data);
        xmlTextWriterStartElement(copy->writer, localName);
        for (int i = 0; i < attributeCount; ++i)
            xmlTextWriterWriteAttribute(copy->writer, attributes[i * 5],
                                        copy->Terminated(attributes[i * 5 + 3], attributes[i * 5 + 4]));
    };
    sax.endElementNs = [](void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
        xmlTextWriterEndElement(static_cast<Copy*>(data)->writer);
    };
    sax.characters = [](void* data, const xmlChar* text, int length) {
        auto* copy = static_cast<Copy*>(data);
        xmlTextWriterWriteString(copy->writer, copy->Terminated(text, text + length));
    };
    sax.cdataBlock = sax.characters;
    sax.comment
        = [](void* data, const xmlChar* text) { xmlTextWriterWriteComment(static_cast<Copy*>(data)->writer, text); };

    const std::string temporary = output + ".tmp";
    std::FILE* file = OpenOutput(temporary);
    Copy copy{xmlNewTextWriter(xmlOutputBufferCreateFile(file, nullptr)), std::string()};
    xmlTextWriterStartDocument(copy.writer, nullptr, "UTF-8", nullptr);
    std::FILE* in = std::fopen(input.c_str(), "rb");
    std::vector<char> chunk(sChunkBytes);
    const bool parsed = in && PushToLibXml2(sax, &copy, [&](const char*& bytes) {
                            bytes = chunk.data();
                            return std::fread(chunk.data(), 1, chunk.size(), in);
                        });
    if (in)
        std::fclose(in);
    xmlTextWriterEndDocument(copy.writer);
    xmlFreeTextWriter(copy.writer);
    if (!parsed) {
        std::fclose(file);
        throw std::runtime_error("cannot copy " + input);
    }
    Commit(file, temporary, output);
}

#if defined(OLVEX_BENCH_PUGIXML)
void CopyWithPugixml(const std::string& input, const std::string& output)
{
    pugi::xml_document tree;
    const pugi::xml_parse_result result = tree.load_file(input.c_str(), sPugixmlCopyOptions, pugi::encoding_auto);
    if (!result)
        throw std::runtime_error(result.description());
    const std::string temporary = output + ".tmp";
    std::FILE* file = OpenOutput(temporary);
    pugi::xml_writer_file writer(file);
    tree.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    Commit(file, temporary, output);
}
#endif

void CopyBenchmark(benchmark::State& state, const std::string& input, const std::string& output,
                   void (*copy)(const std::string&, const std::string&))
{
    std::FILE* file = std::fopen(input.c_str(), "rb");
    long long bytes = 0;
    if (file && std::fseek(file, 0, SEEK_END) == 0)
        bytes = std::ftell(file);
    if (file)
        std::fclose(file);
    for (auto _ : state)
        if (!Run(state, [&] { copy(input, output); }))
            break;
    std::remove(output.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// ---- Registration --------------------------------------------------------

struct Options {
    std::size_t documentBytes = 32u << 20;
    unsigned long long copyBytes = 0;
    std::string format = "console";
};

// Takes this program's own options out of the arguments, leaving Google
// Benchmark's, and notes the output format asked of Google Benchmark.
Options TakeOptions(int& argc, char** argv)
{
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&argument](const char* prefix) {
            return argument.compare(0, std::strlen(prefix), prefix) == 0 ? argument.c_str() + std::strlen(prefix)
                                                                         : nullptr;
        };
        if (const char* megabytes = value("--document_mb="))
            options.documentBytes = std::strtoull(megabytes, nullptr, 10) << 20;
        else if (const char* megabytes = value("--copy_mb="))
            options.copyBytes = std::strtoull(megabytes, nullptr, 10) << 20;
        else {
            if (const char* format = value("--benchmark_format="))
                options.format = format;
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

std::vector<Document> GenerateDocuments(std::size_t bytes)
{
    std::vector<Document> documents(9);
    documents[0].name = "mixed";
    documents[0].bytes = OlvexBench::GenerateDocument(bytes);
    documents[1].name = "attributes";
    documents[1].bytes = OlvexBench::GenerateAttributeDocument(bytes);
    documents[2].name = "text";
    documents[2].bytes = OlvexBench::GenerateTextDocument(bytes, false);
    documents[3].name = "paragraphs";
    documents[3].bytes = OlvexBench::GenerateParagraphDocument(bytes);
    documents[4].name = "multibyte";
    documents[4].bytes = OlvexBench::GenerateTextDocument(bytes, true);
    documents[5].name = "utf16";
    documents[5].utf8 = OlvexBench::GenerateUTF16Text(bytes);
    documents[5].bytes = "\xFF\xFE" + OlvexBench::ToUTF16LE(documents[5].utf8);
    documents[5].utf16 = true;
    documents[6].name = "deep";
    documents[6].bytes = OlvexBench::GenerateDeepDocument(bytes, 1000);
    documents[7].name = "references";
    documents[7].bytes = OlvexBench::GenerateReferenceDocument(bytes);
    documents[8].name = "latin1";
    documents[8].bytes = OlvexBench::GenerateLatin1TextDocument(bytes);
    documents[8].utf8 = OlvexBench::Latin1ToUTF8(documents[8].bytes);
    documents[8].declaredEncoding = true;
    return documents;
}

// Reading and writing in memory are timed by the CPU clock of this process,
// copying by the wall clock, and a peer in a program of its own by the times
// it reports.
enum class Clock { CPU, WALL, REPORTED };

void Register(const std::string& name, std::function<void(benchmark::State&)> function, Clock clock = Clock::CPU)
{
    benchmark::internal::Benchmark* benchmark = benchmark::RegisterBenchmark(name.c_str(), std::move(function));
    benchmark->Unit(benchmark::kMillisecond);
    if (clock == Clock::WALL)
        benchmark->UseRealTime();
    else if (clock == Clock::REPORTED)
        benchmark->UseManualTime();
}

void RegisterReading(const Document& d)
{
    const std::string prefix = "Read/" + d.name + "/";
    Register(prefix + "Expat", [&d](benchmark::State& state) { ReadWithExpat(state, d); });
    Register(prefix + "LibXml2_SAX", [&d](benchmark::State& state) { ReadWithLibXml2(state, d); });
#if defined(OLVEX_BENCH_PUGIXML)
    Register(prefix + "Pugixml", [&d](benchmark::State& state) { ReadWithPugixml(state, d); });
#endif
#if defined(OLVEX_BENCH_RAPIDXML)
    // rapidxml reads UTF-8 only.
    if (d.utf8.empty())
        Register(prefix + "Rapidxml", [&d](benchmark::State& state) { ReadWithRapidxml(state, d); });
#endif
#if defined(OLVEX_BENCH_QUICKXML)
    // quick-xml's borrowing reader reads UTF-8 only.
    if (d.utf8.empty())
        Register(
            prefix + "QuickXml", [&d](benchmark::State& state) { ReadWithQuickXml(state, d); }, Clock::REPORTED);
#endif
    const std::pair<const char*, Entry> entries[] = {{"Olvex_String", Entry::STRING},
                                                     {"Olvex_Wide", Entry::WIDE},
                                                     {"Olvex_Source", Entry::SOURCE},
                                                     {"Olvex_MemorySource", Entry::MEMORY_SOURCE},
                                                     {"Olvex_FileSource", Entry::FILE_SOURCE}};
    for (const auto& entry : entries) {
        // A string is read as UTF-8.
        if (!d.utf8.empty() && entry.second == Entry::STRING)
            continue;
        const Entry which = entry.second;
        Register(prefix + entry.first, [&d, which](benchmark::State& state) { ReadWithOlvex(state, d, which); });
    }
    // Through a handler of views, the string and the chunked Source.
    if (d.utf8.empty())
        Register(prefix + "Olvex_Views_String",
                 [&d](benchmark::State& state) { ReadWithOlvex<ViewTouchingHandler>(state, d, Entry::STRING); });
    Register(prefix + "Olvex_Views_Source",
             [&d](benchmark::State& state) { ReadWithOlvex<ViewTouchingHandler>(state, d, Entry::SOURCE); });
}

// The pull reader has a budget of its own against the push reader, through
// the string and the chunked Source: each with C strings and with views.
void RegisterPullReading(const Document& d)
{
    const std::string prefix = "ReadPull/" + d.name + "/";
    const std::pair<const char*, Entry> entries[] = {{"String", Entry::STRING}, {"Source", Entry::SOURCE}};
    for (const auto& entry : entries) {
        if (!d.utf8.empty() && entry.second == Entry::STRING)
            continue;
        const std::string suffix = entry.first;
        const Entry which = entry.second;
        Register(prefix + "Olvex_" + suffix, [&d, which](benchmark::State& state) { ReadWithOlvex(state, d, which); });
        Register(prefix + "Olvex_Pull_" + suffix,
                 [&d, which](benchmark::State& state) { ReadWithOlvexPull(state, d, which); });
        Register(prefix + "Olvex_Views_" + suffix,
                 [&d, which](benchmark::State& state) { ReadWithOlvex<ViewTouchingHandler>(state, d, which); });
        Register(prefix + "Olvex_Pull_Views_" + suffix,
                 [&d, which](benchmark::State& state) { ReadWithOlvexPull<PulledViews>(state, d, which); });
    }
}

// The strict reading has a budget of its own against the lenient one, the
// chunked entry point of the Read task.
void RegisterStrictReading(const Document& d)
{
    Register("ReadWellFormed/" + d.name + "/Olvex_Source",
             [&d](benchmark::State& state) { ReadWithOlvex(state, d, Entry::SOURCE, true); });
}

// The namespace reading has a task of its own: the peers in their namespace
// modes (libxml2's SAX2 interface always is one), and Olvex with and without
// namespace processing, through the chunked Source.
void RegisterNamespaceReading(const Document& d)
{
    const std::string prefix = "ReadNamespaces/" + d.name + "/";
    Register(prefix + "Expat_NS", [&d](benchmark::State& state) { ReadWithExpat(state, d, true); });
    Register(prefix + "LibXml2_SAX", [&d](benchmark::State& state) { ReadWithLibXml2(state, d); });
#if defined(OLVEX_BENCH_QUICKXML)
    Register(
        prefix + "QuickXml_NS", [&d](benchmark::State& state) { ReadWithQuickXml(state, d, true); }, Clock::REPORTED);
#endif
    Register(prefix + "Olvex_Source_NS",
             [&d](benchmark::State& state) { ReadWithOlvex(state, d, Entry::SOURCE, false, true); });
    Register(prefix + "Olvex_Source", [&d](benchmark::State& state) { ReadWithOlvex(state, d, Entry::SOURCE); });
}

void RegisterWriting(const Document& d)
{
    const std::string prefix = "Write/" + d.name + "/";
    Register(prefix + "LibXml2", [&d](benchmark::State& state) { WriteWithLibXml2(state, d); });
#if defined(OLVEX_BENCH_PUGIXML)
    Register(prefix + "Pugixml", [&d](benchmark::State& state) { WriteWithPugixml(state, d); });
#endif
    Register(prefix + "Olvex_UTF8", [&d](benchmark::State& state) { WriteWithOlvex(state, d); });
    Register(prefix + "Olvex_Wide", [&d](benchmark::State& state) { WriteWithOlvexWide(state, d); });
}

// The writer's checks, like the strict reading, are set against its default.
void RegisterStrictWriting(const Document& d)
{
    Register("WriteWellFormed/" + d.name + "/Olvex_UTF8",
             [&d](benchmark::State& state) { WriteWithOlvex(state, d, true); });
}

void RegisterCopying(const std::string& name, const std::string& input, TemporaryFolder& folder)
{
    const std::pair<const char*, void (*)(const std::string&, const std::string&)> copies[]
        = { {"Expat", CopyWithExpat},
            {"LibXml2", CopyWithLibXml2},
#if defined(OLVEX_BENCH_PUGIXML)
            {"Pugixml", CopyWithPugixml},
#endif
            {"Olvex", CopyWithOlvex},
          };
    for (const auto& copy : copies) {
        const std::string output = folder.File(name + "-copy-" + copy.first + ".xml");
        const auto function = copy.second;
        Register(
            "Copy/" + name + "/" + copy.first,
            [input, output, function](benchmark::State& state) { CopyBenchmark(state, input, output, function); },
            Clock::WALL);
    }
}

const std::map<std::string, std::string> sLabels = {
    {"Expat", "expat"},
    {"LibXml2_SAX", "libxml2 SAX"},
    {"LibXml2", "libxml2"},
    {"Pugixml", "pugixml"},
    {"Rapidxml", "rapidxml"},
    {"QuickXml", "quick-xml"},
    {"Olvex", "Olvex"},
    {"Olvex_String", "Olvex string"},
    {"Olvex_Wide", "Olvex wide"},
    {"Olvex_Source", "Olvex Source 64 KB"},
    {"Olvex_MemorySource", "Olvex memory source"},
    {"Olvex_FileSource", "Olvex file source"},
    {"Olvex_UTF8", "Olvex UTF-8"},
    {"Olvex_Pull_String", "Olvex pull reader, string"},
    {"Olvex_Pull_Source", "Olvex pull reader, Source 64 KB"},
    {"Olvex_Views_String", "Olvex views, string"},
    {"Olvex_Views_Source", "Olvex views, Source 64 KB"},
    {"Olvex_Pull_Views_String", "Olvex pull reader views, string"},
    {"Olvex_Pull_Views_Source", "Olvex pull reader views, Source 64 KB"},
    {"mixed", "mixed (many small elements)"},
    {"attributes", "attribute-heavy"},
    {"text", "long text"},
    {"paragraphs", "paragraphs of prose"},
    {"multibyte", "multi-byte text"},
    {"utf16", "mixed, UTF-16LE"},
    {"deep", "deep nesting"},
    {"references", "CDATA and references"},
    {"namespaces", "Atom-like feed with namespaces"},
    {"Expat_NS", "expat, namespaces"},
    {"QuickXml_NS", "quick-xml, namespaces"},
    {"Olvex_Source_NS", "Olvex Source 64 KB, namespaces"},
    {"latin1", "multi-byte text, ISO-8859-1"},
};

} // namespace

int main(int argc, char** argv)
{
    Olvex::Initializer initializer;
    const Options options = TakeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        TemporaryFolder folder;
        // Generated and written before any measurement starts.
        std::vector<Document> documents = GenerateDocuments(options.documentBytes);
        Document namespaced;
        namespaced.name = "namespaces";
        namespaced.bytes = OlvexBench::GenerateNamespaceDocument(options.documentBytes);
        const auto write = [&folder](Document& document) {
            document.path = folder.File(document.name + ".xml");
            WriteFile(document.path, document.bytes);
        };
        for (Document& document : documents)
            write(document);
        write(namespaced);
        for (const Document& document : documents)
            RegisterReading(document);
        for (const Document& document : documents)
            RegisterStrictReading(document);
        RegisterNamespaceReading(namespaced);
        for (const Document& document : documents)
            RegisterPullReading(document);
        RegisterPullReading(namespaced);
        RegisterWriting(documents[0]);
        RegisterWriting(documents[1]);
        RegisterStrictWriting(documents[0]);
        RegisterStrictWriting(documents[1]);
        RegisterCopying(documents[0].name, documents[0].path, folder);
        if (options.copyBytes) {
            const std::string name = "file" + std::to_string(options.copyBytes >> 20) + "MiB";
            const std::string path = folder.File(name + ".xml");
            OlvexBench::GenerateDocumentFile(path, options.copyBytes);
            RegisterCopying(name, path, folder);
        }

        OlvexBench::Throughputs throughputs;
        std::unique_ptr<benchmark::BenchmarkReporter> reporter;
        if (options.format == "json")
            reporter = std::make_unique<OlvexBench::CollectingReporter<benchmark::JSONReporter>>(throughputs);
        else
            reporter = std::make_unique<OlvexBench::CollectingReporter<benchmark::ConsoleReporter>>(
                throughputs,
                ::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                        : benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(reporter.get());
        // Beside a machine-readable report, the summary goes to standard error.
        throughputs.Print(options.format == "console" ? stdout : stderr, sLabels);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
