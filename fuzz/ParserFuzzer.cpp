// Feeds arbitrary bytes to the parser and checks the properties every input
// must keep:
// - the parse ends normally or with one of the library's exceptions;
// - splitting the input into chunks changes neither the events nor the error,
//   nor the location of any of them, with well-formedness required or not;
// - text in pieces joins back to the same events and error as text in runs;
// - a document accepted with well-formedness required is accepted without it,
//   with the same events, and its copy through a writer that requires
//   well-formedness reads back, strictly, to the same events;
// - a document that parses, copied through a UTF-8 writer, reads back to the
//   same events;
// - reading document type declarations changes nothing for a document that
//   parses without, keeps split invariance, and a document it reads strictly
//   copies through a strict writer to one that reads back to the same events;
// - normalizing line ends and attribute values keeps split invariance, with
//   processing instructions and the document type recorded too, and accepts
//   exactly what is accepted without;
// - applying the declared encoding keeps split invariance, in both modes;
// - reading names with namespaces keeps split invariance, in both modes, and
//   accepts strictly only what it accepts leniently, with the same events;
// - a pull reader over a source that gives the same chunks returns the same
//   events, error and locations as the parser, with every set of options,
//   read through its C strings and through its views alone;
// - reading external entities, served from the input itself, keeps split
//   invariance and push and pull alike, in both modes.
// The first byte chooses the encoding, the options and the chunk size.
#include "Olvex/Olvex.h"
#include "Olvex/PrivateSource/XMLParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Recorder : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { Add('<', name); }
    void Attribute(const char* name, const char* value) override { Add('@', std::string(name) + '=' + value); }
    // Adjacent runs are joined: the writer may merge what the input kept apart.
    void Characters(const char* text) override
    {
        if (!events.empty() && events.back()[0] == 't')
            events.back() += text;
        else
            Add('t', text);
    }
    void Comment(const char* text) override { Add('!', text); }
    void EndElement(const char* name) override { Add('>', name); }
    void ProcessingInstruction(const char* target, const char* data) override
    {
        if (recordDeclarations)
            Add('?', std::string(target) + ' ' + data);
    }
    void DocumentType(const char* name, const char* publicId, const char* systemId, const char* internalSubset) override
    {
        if (recordDeclarations)
            Add('D',
                std::string(name) + '|' + (publicId ? publicId : "-") + '|' + (systemId ? systemId : "-") + '|'
                    + (internalSubset ? internalSubset : "-"));
    }

    // Whether processing instructions and the document type are recorded,
    // which only the properties that do not copy the events ask for.
    bool recordDeclarations = false;
    std::vector<std::string> events;
    std::string error;
    // Where each event started, and where the error was found.
    std::vector<std::string> locations;
    Olvex::XMLParser* parser = nullptr;

    void AddLocation()
    {
        const Olvex::Location location = parser->GetLocation();
        locations.push_back(std::to_string(location.line) + ':' + std::to_string(location.column) + '@'
                            + std::to_string(location.offset));
    }

private:
    void Add(char kind, const std::string& text)
    {
        events.push_back(kind + text);
        if (parser)
            AddLocation();
    }
};

const char* const sEncodings[] = {nullptr, "UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-32LE", "UTF-32BE"};

struct Options {
    const char* encoding;
    bool skipWhitespace;
    bool multipleDocuments;
    bool requireWellFormedness;
    std::size_t textPieceSize = 0;
    bool allowDocumentType = false;
    bool normalize = false;
    bool applyDeclaredEncoding = false;
    bool namespaces = false;
    Olvex::EntityResolver* resolver = nullptr;
};

// Serves every external entity from the input itself: the text after the
// first place that holds its system identifier, up to the next DEL or the
// end; none when the input does not hold it.
class InputResolver : public Olvex::EntityResolver, public QelSynch::NotReferenceCounted {
public:
    explicit InputResolver(const std::string& input) : input(input) { }

    QelBase::ReturnPtrI<Olvex::Source> ResolveEntity(const char*, const char*, const char* systemId,
                                                     const char*) override
    {
        const std::size_t length = std::strlen(systemId);
        const std::size_t found = length ? input.find(systemId) : std::string::npos;
        if (found == std::string::npos)
            return QelBase::ReturnPtrI<Olvex::Source>(nullptr);
        const std::size_t start = found + length;
        const std::size_t stop = std::min(input.find('\x7F', start), input.size());
        return Olvex::CreateMemorySource(input.data() + start, static_cast<unsigned long>(stop - start));
    }

private:
    const std::string& input;
};

// Returns false when the parse ended with an exception.
bool Parse(const std::string& input, const Options& options, std::size_t chunk, Recorder& recorder)
{
    Olvex::XMLParser parser(&recorder, options.encoding, options.skipWhitespace, options.multipleDocuments);
    parser.RequireWellFormedness(options.requireWellFormedness);
    parser.SetTextPieceSize(options.textPieceSize);
    parser.AllowDocumentType(options.allowDocumentType);
    parser.NormalizeLineEnds(options.normalize);
    parser.NormalizeAttributeValues(options.normalize);
    parser.ApplyDeclaredEncoding(options.applyDeclaredEncoding, nullptr);
    parser.ProcessNamespaces(options.namespaces);
    parser.SetEntityResolver(options.resolver);
    recorder.parser = &parser;
    try {
        if (chunk == 0) {
            parser.ParseChunk(input.data(), input.size(), true);
        } else {
            for (std::size_t offset = 0; offset < input.size(); offset += chunk)
                parser.ParseChunk(input.data() + offset, std::min(chunk, input.size() - offset), false);
            parser.ParseChunk(nullptr, 0, true);
        }
        recorder.parser = nullptr;
        return true;
    } catch (const QelBase::Message& error) {
        recorder.error.assign(error.GetMessage(), error.GetMessage() + std::wcslen(error.GetMessage()));
        recorder.AddLocation();
        recorder.parser = nullptr;
        return false;
    }
}

std::string Copy(const std::vector<std::string>& events, bool requireWellFormedness = false)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> output = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(output.Get());
    writer->RequireWellFormedness(requireWellFormedness);
    for (const std::string& event : events) {
        const char* text = event.c_str() + 1;
        switch (event[0]) {
        case '<': writer->StartElement(text); break;
        case '@': {
            const std::string::size_type equals = event.find('=');
            writer->Attribute(event.substr(1, equals - 1).c_str(), event.c_str() + equals + 1);
            break;
        }
        case 't':
            // Text that began with U+0000 reaches a handler empty; writing it
            // would only turn a short empty element into a long one.
            if (*text)
                writer->Characters(text);
            break;
        case '!': writer->Comment(text); break;
        default: writer->EndElement(text);
        }
    }
    const QelBase::ReturnString copy = output->GetContents();
    return std::string(copy.Get(), copy.GetLength());
}

// The writer turns a form feed in text into a space, by design, and a run
// that is then only whitespace is not reported when the copy is read.
void Normalise(std::vector<std::string>& events, bool skipWhitespace)
{
    std::vector<std::string> kept;
    for (std::string& event : events) {
        if (event[0] == 't') {
            for (char& byte : event)
                if (byte == '\f')
                    byte = ' ';
            if (skipWhitespace && event.find_first_not_of(" \t\n\r", 1) == std::string::npos)
                continue;
        }
        kept.push_back(event);
    }
    events.swap(kept);
}

// Gives the bytes in chunks of a fixed size, in the encoding of the options.
class ChunkSource : public Olvex::Source, public QelSynch::NotReferenceCounted {
public:
    ChunkSource(const std::string& bytes, std::size_t chunk, const char* encoding)
        : bytes(bytes), chunk(chunk), encoding(encoding)
    {
    }
    const char* GetEncoding() override { return encoding; }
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
    const char* encoding;
    std::size_t offset = 0;
};

// A view up to a U+0000, which ends the C string a handler receives.
std::string UpToNul(std::string_view view) { return std::string(view.substr(0, view.find('\0'))); }

// What a pull reader returns for the input in chunks, recorded as the
// recorder records a parse: through its C strings, or through its views
// only, which it serves without writing into its buffer.
void Pull(const std::string& input, const Options& options, std::size_t chunk, bool views, Recorder& recorder)
{
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    reader->SkipIgnorableWhitespace(options.skipWhitespace);
    reader->AllowMultipleDocumentElements(options.multipleDocuments);
    reader->RequireWellFormedness(options.requireWellFormedness);
    reader->SetTextPieceSize(static_cast<unsigned long>(options.textPieceSize));
    reader->AllowDocumentTypeDeclaration(options.allowDocumentType);
    reader->NormalizeLineEnds(options.normalize);
    reader->NormalizeAttributeValues(options.normalize);
    reader->ApplyDeclaredEncoding(options.applyDeclaredEncoding);
    reader->ProcessNamespaces(options.namespaces);
    reader->SetEntityResolver(options.resolver);
    ChunkSource source(input, chunk, options.encoding);
    const auto locate = [&] {
        const Olvex::Location location = reader->GetLocation();
        recorder.locations.push_back(std::to_string(location.line) + ':' + std::to_string(location.column) + '@'
                                     + std::to_string(location.offset));
    };
    const auto add = [&](void (Recorder::*call)(const char*), const char* text) {
        const std::size_t before = recorder.events.size();
        (recorder.*call)(text);
        if (recorder.events.size() > before)
            locate();
    };
    try {
        reader->Start(source);
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            const std::size_t before = recorder.events.size();
            const std::string name = views ? UpToNul(reader->GetNameView()) : reader->GetName();
            const std::string text = views ? UpToNul(reader->GetTextView()) : reader->GetText();
            switch (event) {
            case Olvex::PullEvent::START_ELEMENT:
                add(&Recorder::StartElement, name.c_str());
                for (std::size_t i = 0; i < reader->GetAttributeCount(); ++i) {
                    if (views)
                        recorder.Attribute(UpToNul(reader->GetAttributeNameView(i)).c_str(),
                                           UpToNul(reader->GetAttributeValueView(i)).c_str());
                    else
                        recorder.Attribute(reader->GetAttributeName(i), reader->GetAttributeValue(i));
                    locate();
                }
                break;
            case Olvex::PullEvent::END_ELEMENT: add(&Recorder::EndElement, name.c_str()); break;
            case Olvex::PullEvent::CHARACTERS: add(&Recorder::Characters, text.c_str()); break;
            case Olvex::PullEvent::COMMENT: add(&Recorder::Comment, text.c_str()); break;
            case Olvex::PullEvent::PROCESSING_INSTRUCTION:
                recorder.ProcessingInstruction(name.c_str(), text.c_str());
                break;
            case Olvex::PullEvent::DOCUMENT_TYPE:
                recorder.DocumentType(name.c_str(), reader->GetPublicId(), reader->GetSystemId(),
                                      reader->GetInternalSubset());
                break;
            // Not recorded, as the push side's recorder does not.
            case Olvex::PullEvent::SKIPPED_ENTITY: break;
            case Olvex::PullEvent::END_OF_DOCUMENT: break;
            }
            if (recorder.events.size() > before && recorder.locations.size() < recorder.events.size())
                locate();
        }
    } catch (const QelBase::Message& error) {
        recorder.error.assign(error.GetMessage(), error.GetMessage() + std::wcslen(error.GetMessage()));
        locate();
    }
}

// Parses the input whole, into whole, and in chunks; both ways must agree.
// Returns whether the whole parse succeeded.
bool ParseBothWays(const std::string& input, const Options& options, std::size_t chunk, Recorder& whole)
{
    QelBase::SmartPtrI<Recorder> chunked(new Recorder);
    chunked->recordDeclarations = whole.recordDeclarations;
    const bool parsed = Parse(input, options, 0, whole);
    Parse(input, options, chunk, *chunked);
    // A whole final chunk lets detection report too little input, where a
    // chunked parse reports the input as incomplete; everything else agrees.
    const bool detectionShortfall = whole.error.find("Insufficient data") != std::string::npos;
    if (!detectionShortfall
        && (whole.events != chunked->events || whole.error != chunked->error || whole.locations != chunked->locations))
        std::abort();
    for (const bool views : {false, true}) {
        QelBase::SmartPtrI<Recorder> pulled(new Recorder);
        pulled->recordDeclarations = whole.recordDeclarations;
        Pull(input, options, chunk, views, *pulled);
        if (pulled->events != chunked->events || pulled->error != chunked->error
            || pulled->locations != chunked->locations)
            std::abort();
    }
    return parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Options options{sEncodings[data[0] & 7], (data[0] & 8) != 0, (data[0] & 16) != 0, false};
    const std::size_t chunk = 1 + (data[0] >> 5) * 3;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

    QelBase::SmartPtrI<Recorder> whole(new Recorder);
    const bool parsed = ParseBothWays(input, options, chunk, *whole);
    Options strictOptions = options;
    strictOptions.requireWellFormedness = true;
    QelBase::SmartPtrI<Recorder> strict(new Recorder);
    const bool strictlyParsed = ParseBothWays(input, strictOptions, chunk, *strict);
    if (strictlyParsed && (!parsed || strict->events != whole->events))
        std::abort();
    for (const bool require : {false, true}) {
        Options declared = options;
        declared.requireWellFormedness = require;
        declared.applyDeclaredEncoding = true;
        QelBase::SmartPtrI<Recorder> recorder(new Recorder);
        ParseBothWays(input, declared, chunk, *recorder);
    }
    Options namespaced = options;
    namespaced.namespaces = true;
    QelBase::SmartPtrI<Recorder> withNamespaces(new Recorder);
    const bool namespacesParsed = ParseBothWays(input, namespaced, chunk, *withNamespaces);
    namespaced.requireWellFormedness = true;
    QelBase::SmartPtrI<Recorder> strictWithNamespaces(new Recorder);
    if (ParseBothWays(input, namespaced, chunk, *strictWithNamespaces)
        && (!namespacesParsed || strictWithNamespaces->events != withNamespaces->events))
        std::abort();

    // The recorder joins adjacent text, so pieces must give what runs give;
    // whitespace is kept, as only runs that fit a piece are dropped. Only a
    // well-formed document is sure to hold no U+0000, which ends the text a
    // handler sees in a run but only in one of the pieces.
    Options runs = options;
    runs.skipWhitespace = false;
    Options pieces = runs;
    pieces.textPieceSize = 1 + size % 7;
    QelBase::SmartPtrI<Recorder> inRuns(new Recorder);
    QelBase::SmartPtrI<Recorder> inPieces(new Recorder);
    Parse(input, runs, 0, *inRuns);
    Parse(input, pieces, chunk, *inPieces);
    if (strictlyParsed && (inRuns->events != inPieces->events || inRuns->error != inPieces->error))
        std::abort();

    // A strict writer takes one document element only; a writer's refusal
    // escapes as an exception, which ends the run as a finding.
    if (strictlyParsed && !options.multipleDocuments) {
        const std::string copy = Copy(strict->events, true);
        const Options strictUTF8{"UTF-8", options.skipWhitespace, false, true};
        QelBase::SmartPtrI<Recorder> reread(new Recorder);
        if (!Parse(copy, strictUTF8, 0, *reread) || reread->events != strict->events
            || Copy(reread->events, true) != copy)
            std::abort();
    }

    Options typeOptions = options;
    typeOptions.allowDocumentType = true;
    QelBase::SmartPtrI<Recorder> withType(new Recorder);
    const bool typeParsed = ParseBothWays(input, typeOptions, chunk, *withType);
    if (parsed && (!typeParsed || withType->events != whole->events))
        std::abort();
    typeOptions.requireWellFormedness = true;
    QelBase::SmartPtrI<Recorder> strictWithType(new Recorder);
    const bool strictTypeParsed = ParseBothWays(input, typeOptions, chunk, *strictWithType);
    if (strictTypeParsed && (!typeParsed || strictWithType->events != withType->events))
        std::abort();
    if (strictTypeParsed && !options.multipleDocuments) {
        const std::string copy = Copy(strictWithType->events, true);
        const Options strictUTF8{"UTF-8", options.skipWhitespace, false, true};
        QelBase::SmartPtrI<Recorder> reread(new Recorder);
        if (!Parse(copy, strictUTF8, 0, *reread) || reread->events != strictWithType->events)
            std::abort();
    }

    InputResolver resolver(input);
    for (const bool strictly : {false, true}) {
        Options resolving = typeOptions;
        resolving.requireWellFormedness = strictly;
        resolving.resolver = &resolver;
        QelBase::SmartPtrI<Recorder> resolvingRecorder(new Recorder);
        ParseBothWays(input, resolving, chunk, *resolvingRecorder);
    }

    for (const bool strictly : {false, true}) {
        Options normalized = typeOptions;
        normalized.requireWellFormedness = strictly;
        normalized.normalize = true;
        QelBase::SmartPtrI<Recorder> normalizedRecorder(new Recorder);
        normalizedRecorder->recordDeclarations = true;
        if (ParseBothWays(input, normalized, chunk, *normalizedRecorder) != (strictly ? strictTypeParsed : typeParsed))
            std::abort();
    }

    // Names are written as they are, so an empty element written in the short
    // form, "</>", reads as a closing tag: the one document shape a copy
    // cannot carry, since the parser does not validate names.
    bool emptyName = false;
    for (const std::string& event : whole->events)
        emptyName = emptyName || event == "<";
    if (parsed && !emptyName) {
        // The element names of a document that parsed are balanced, so the
        // writer accepts every event, and its copy must parse. From the copy
        // on, no string holds U+0000 (which cuts what a handler sees), so a
        // copy of the copy must read back to exactly the copy's events.
        const Options utf8{"UTF-8", options.skipWhitespace, options.multipleDocuments, false};
        QelBase::SmartPtrI<Recorder> reread(new Recorder);
        QelBase::SmartPtrI<Recorder> rereadAgain(new Recorder);
        if (!Parse(Copy(whole->events), utf8, 0, *reread) || !Parse(Copy(reread->events), utf8, 0, *rereadAgain)
            || rereadAgain->events != reread->events)
            std::abort();
        // Without U+0000, which cuts the strings a handler sees, the copy
        // reads back to the original's events.
        if (options.encoding == utf8.encoding && input.find('\0') == std::string::npos) {
            Normalise(whole->events, options.skipWhitespace);
            if (reread->events != whole->events)
                std::abort();
        }
    }
    return 0;
}
