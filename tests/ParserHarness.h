#pragma once

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/XMLParser.h"
#include "Olvex/PullReader.h"
#include "Olvex/UTF8Reader.h"
#include "RecordingHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace OlvexTest {

inline std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

// Bytes as hexadecimal pairs, for messages about bytes that are not text.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

struct Options {
    const char* encoding = "UTF-8";
    bool skipIgnorableWhitespace = true;
    bool allowMultipleDocumentElements = false;
    bool requireWellFormedness = false;
    bool checkDeclaredEncoding = true;
    std::size_t textPieceSize = 0;
    std::size_t maximumTokenSize = 0;
    std::size_t maximumDepth = 0;
    bool allowDocumentType = false;
    bool normalizeLineEnds = false;
    bool normalizeAttributeValues = false;
    bool processNamespaces = false;
    bool applyDeclaredEncoding = false;
    Olvex::DecoderFactory* decoderFactory = nullptr;
    Olvex::EntityResolver* entityResolver = nullptr;
    // Not options of the parser: whether the handler records these events.
    bool recordProcessingInstructions = false;
    bool recordDocumentType = false;
};

// The location of every event a handler records, and of the error.
struct LocatedEvents {
    std::vector<std::string> events;
    std::vector<std::string> locations;
};

inline std::string FormatLocation(const Olvex::Location& location)
{
    return std::to_string(location.line) + ":" + std::to_string(location.column) + "@"
        + std::to_string(location.offset);
}

// Notes, for each event recorded, where the parser says it is.
class LocatingHandler : public RecordingHandler {
public:
    void StartElement(const char* name) override { Locate([&] { RecordingHandler::StartElement(name); }); }
    void Attribute(const char* name, const char* value) override
    {
        Locate([&] { RecordingHandler::Attribute(name, value); });
    }
    void Characters(const char* text) override { Locate([&] { RecordingHandler::Characters(text); }); }
    void Comment(const char* text) override { Locate([&] { RecordingHandler::Comment(text); }); }
    void EndElement(const char* name) override { Locate([&] { RecordingHandler::EndElement(name); }); }
    void StartPrefixMapping(const char* prefix, const char* uri) override
    {
        Locate([&] { RecordingHandler::StartPrefixMapping(prefix, uri); });
    }
    void EndPrefixMapping(const char* prefix) override { Locate([&] { RecordingHandler::EndPrefixMapping(prefix); }); }
    void ProcessingInstruction(const char* target, const char* data) override
    {
        Locate([&] { RecordingHandler::ProcessingInstruction(target, data); });
    }
    void SkippedEntity(const char* name) override
    {
        Locate([&] { RecordingHandler::SkippedEntity(name); });
    }
    void DocumentType(const char* name, const char* publicId, const char* systemId,
                      const char* internalSubset) override
    {
        Locate([&] { RecordingHandler::DocumentType(name, publicId, systemId, internalSubset); });
    }

    Olvex::XMLParser* parser = nullptr;
    std::vector<std::string> locations;

private:
    template <class Call> void Locate(Call call)
    {
        call();
        locations.resize(events.size(), FormatLocation(parser->GetLocation()));
    }
};

// Gives the bytes in chunks that end at the given offsets, in the encoding
// the options name.
class ChunkedSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    ChunkedSource(const std::string& bytes, const std::vector<std::size_t>& ends, const char* encoding)
        : bytes(bytes), ends(ends), encoding(encoding)
    {
        this->ends.push_back(bytes.size());
    }
    const char* GetEncoding() override { return encoding; }
    // A chunk longer than the buffer comes in reads of its size.
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        const std::size_t chunkEnd = next < ends.size() ? ends[next] : offset;
        const std::size_t end = std::min<std::size_t>(chunkEnd, offset + buffer.GetCapacity());
        if (end == chunkEnd)
            ++next;
        std::memcpy(buffer.GetData(), bytes.data() + offset, end - offset);
        buffer.SetSize(static_cast<unsigned long>(end - offset));
        offset = end;
    }

private:
    const std::string& bytes;
    std::vector<std::size_t> ends;
    const char* encoding;
    std::size_t next = 0;
    std::size_t offset = 0;
};

// A reader of either kind with the options of the parser.
inline void Configure(Olvex::ReaderOptions& reader, const Options& options)
{
    reader.SkipIgnorableWhitespace(options.skipIgnorableWhitespace);
    reader.AllowMultipleDocumentElements(options.allowMultipleDocumentElements);
    reader.RequireWellFormedness(options.requireWellFormedness);
    reader.SetTextPieceSize(static_cast<unsigned long>(options.textPieceSize));
    reader.SetMaximumTokenSize(static_cast<unsigned long>(options.maximumTokenSize));
    reader.SetMaximumDepth(static_cast<unsigned long>(options.maximumDepth));
    reader.AllowDocumentTypeDeclaration(options.allowDocumentType);
    reader.NormalizeLineEnds(options.normalizeLineEnds);
    reader.NormalizeAttributeValues(options.normalizeAttributeValues);
    reader.ProcessNamespaces(options.processNamespaces);
    reader.ApplyDeclaredEncoding(options.applyDeclaredEncoding);
    reader.SetDecoderFactory(options.decoderFactory);
    reader.SetEntityResolver(options.entityResolver);
}

// The lenient reading lets a U+0000 through, which ends a C string: a view
// is compared up to there, as a handler of C strings sees it.
inline std::string UpToNul(std::string_view view) { return std::string(view.substr(0, view.find('\0'))); }

// What a pull reader with the same options returns for the input read in
// the same chunks, as the recording handler writes it down: through its C
// strings, or through its views only, which the reader serves without
// writing into its buffer.
inline LocatedEvents PullEvents(const std::string& input, const std::vector<std::size_t>& splits,
                                const Options& options, bool views)
{
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    Configure(*reader, options);
    QelBase::SmartPtrI<ChunkedSource> source(new ChunkedSource(input, splits, options.encoding));
    LocatedEvents located;
    bool started = false;
    const auto add = [&](std::string line) {
        located.events.push_back(std::move(line));
        located.locations.push_back(started ? FormatLocation(reader->GetLocation()) : "-");
    };
    const auto name = [&] { return views ? UpToNul(reader->GetNameView()) : std::string(reader->GetName()); };
    const auto text = [&] { return views ? UpToNul(reader->GetTextView()) : std::string(reader->GetText()); };
    const auto attribute = [&](std::size_t i) {
        return views ? UpToNul(reader->GetAttributeNameView(i)) + "=" + UpToNul(reader->GetAttributeValueView(i))
                     : std::string(reader->GetAttributeName(i)) + "=" + reader->GetAttributeValue(i);
    };
    const auto prefix = [&](std::size_t i) {
        return views ? UpToNul(reader->GetPrefixMappingPrefixView(i)) : std::string(reader->GetPrefixMappingPrefix(i));
    };
    const auto uri = [&](std::size_t i) {
        return views ? UpToNul(reader->GetPrefixMappingUriView(i)) : std::string(reader->GetPrefixMappingUri(i));
    };
    try {
        reader->Start(*source);
        started = true;
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            switch (event) {
            case Olvex::PullEvent::START_ELEMENT:
                for (std::size_t i = 0; i < reader->GetPrefixMappingCount(); ++i)
                    add("map " + prefix(i) + "=" + uri(i));
                add("start " + name());
                for (std::size_t i = 0; i < reader->GetAttributeCount(); ++i)
                    add("attr " + attribute(i));
                break;
            case Olvex::PullEvent::END_ELEMENT:
                add("end " + name());
                for (std::size_t i = 0; i < reader->GetPrefixMappingCount(); ++i)
                    add("unmap " + prefix(i));
                break;
            case Olvex::PullEvent::CHARACTERS: add("text " + text()); break;
            case Olvex::PullEvent::COMMENT: add("comment " + text()); break;
            case Olvex::PullEvent::PROCESSING_INSTRUCTION:
                if (options.recordProcessingInstructions)
                    add("pi " + name() + "|" + text());
                break;
            case Olvex::PullEvent::DOCUMENT_TYPE: {
                const auto part = [](const char* part) { return std::string(part ? part : "-"); };
                if (options.recordDocumentType)
                    add("doctype " + name() + "|" + part(reader->GetPublicId()) + "|" + part(reader->GetSystemId())
                        + "|" + part(reader->GetInternalSubset()));
                break;
            }
            case Olvex::PullEvent::SKIPPED_ENTITY: add("skip " + name()); break;
            case Olvex::PullEvent::END_OF_DOCUMENT: break;
            }
        }
    } catch (const Olvex::Exception& error) {
        add("error: " + Narrow(error.GetMessage()));
    } catch (const QelBase::StringConversionException& error) {
        add("conversion error: " + Narrow(error.GetMessage()));
    }
    return located;
}

// Writes down what a handler of views receives as RecordingHandler writes
// down the same events, each where the reader says it is.
class ViewRecorder : public Olvex::UTF8ViewEventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit ViewRecorder(const Options& options) : options(options) { }

    void StartElement(std::string_view name) override { Add("start " + Text(name)); }
    void Attribute(std::string_view name, std::string_view value) override
    {
        Add("attr " + Text(name) + "=" + Text(value));
    }
    void Characters(std::string_view text) override { Add("text " + Text(text)); }
    void Comment(std::string_view text) override { Add("comment " + Text(text)); }
    void EndElement(std::string_view name) override { Add("end " + Text(name)); }
    void StartPrefixMapping(std::string_view prefix, std::string_view uri) override
    {
        Add("map " + Text(prefix) + "=" + Text(uri));
    }
    void EndPrefixMapping(std::string_view prefix) override { Add("unmap " + Text(prefix)); }
    void ProcessingInstruction(std::string_view target, std::string_view data) override
    {
        if (options.recordProcessingInstructions)
            Add("pi " + Text(target) + "|" + Text(data));
    }
    void SkippedEntity(std::string_view name) override { Add("skip " + Text(name)); }
    void DocumentType(std::string_view name, std::string_view publicId, std::string_view systemId,
                      std::string_view internalSubset) override
    {
        const auto part = [](std::string_view text) { return text.data() ? Text(text) : std::string("-"); };
        if (options.recordDocumentType)
            Add("doctype " + part(name) + "|" + part(publicId) + "|" + part(systemId) + "|" + part(internalSubset));
    }

    Olvex::UTF8Reader* reader = nullptr;
    LocatedEvents located;

private:
    static std::string Text(std::string_view view) { return UpToNul(view); }
    void Add(std::string line)
    {
        located.events.push_back(std::move(line));
        located.locations.push_back(FormatLocation(reader->GetLocation()));
    }

    const Options& options;
};

// What a push reader with the same options gives a handler of views for the
// input read in the same chunks.
inline LocatedEvents ViewEvents(const std::string& input, const std::vector<std::size_t>& splits,
                                const Options& options)
{
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    Configure(*reader, options);
    QelBase::SmartPtrI<ViewRecorder> recorder(new ViewRecorder(options));
    recorder->reader = reader.Get();
    reader->SetViewEventHandler(recorder.Get());
    QelBase::SmartPtrI<ChunkedSource> source(new ChunkedSource(input, splits, options.encoding));
    try {
        reader->Parse(*source);
    } catch (const Olvex::Exception& error) {
        recorder->located.events.push_back("error: " + Narrow(error.GetMessage()));
        recorder->located.locations.push_back(FormatLocation(reader->GetLocation()));
    } catch (const QelBase::StringConversionException& error) {
        recorder->located.events.push_back("conversion error: " + Narrow(error.GetMessage()));
        recorder->located.locations.push_back(FormatLocation(reader->GetLocation()));
    }
    return recorder->located;
}

// Feeds the input in one final call when whole is set; otherwise in chunks
// that end at the given offsets and after the last, each without the final
// flag, then makes the empty final call: the way a source is read.
inline LocatedEvents PushEvents(const std::string& input, const std::vector<std::size_t>& splits,
                                const Options& options, bool whole)
{
    QelBase::SmartPtrI<LocatingHandler> handler(new LocatingHandler);
    handler->recordProcessingInstructions = options.recordProcessingInstructions;
    handler->recordDocumentType = options.recordDocumentType;
    std::unique_ptr<Olvex::XMLParser> own;
    const auto add = [&](const std::string& line) {
        handler->events.push_back(line);
        handler->locations.push_back(own ? FormatLocation(own->GetLocation()) : "-");
    };
    try {
        own.reset(new Olvex::XMLParser(handler.Get(), options.encoding, options.skipIgnorableWhitespace,
                                       options.allowMultipleDocumentElements));
        Olvex::XMLParser& parser = *own;
        handler->parser = &parser;
        parser.RequireWellFormedness(options.requireWellFormedness);
        parser.CheckDeclaredEncoding(options.checkDeclaredEncoding);
        parser.SetTextPieceSize(options.textPieceSize);
        parser.SetMaximumTokenSize(options.maximumTokenSize);
        parser.SetMaximumDepth(options.maximumDepth);
        parser.AllowDocumentType(options.allowDocumentType);
        parser.NormalizeLineEnds(options.normalizeLineEnds);
        parser.NormalizeAttributeValues(options.normalizeAttributeValues);
        parser.ProcessNamespaces(options.processNamespaces);
        parser.ApplyDeclaredEncoding(options.applyDeclaredEncoding, options.decoderFactory);
        parser.SetEntityResolver(options.entityResolver);
        if (whole) {
            parser.ParseChunk(input.data(), input.size(), true);
        } else {
            std::size_t start = 0;
            for (std::size_t end : splits) {
                parser.ParseChunk(input.data() + start, end - start, false);
                start = end;
            }
            parser.ParseChunk(input.data() + start, input.size() - start, false);
            parser.ParseChunk(nullptr, 0, true);
        }
    } catch (const Olvex::Exception& error) {
        add("error: " + Narrow(error.GetMessage()));
    } catch (const QelBase::StringConversionException& error) {
        add("conversion error: " + Narrow(error.GetMessage()));
    }
    return LocatedEvents{handler->events, handler->locations};
}

// The pull reader gives an element's attributes with its START_ELEMENT, so
// a reference passed over in an attribute value comes before that: the
// order of the parser's events that it keeps.
inline void MoveSkipsBeforeStart(LocatedEvents& located)
{
    std::vector<std::string>& events = located.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].compare(0, 5, "skip ") != 0)
            continue;
        // One in content is followed by no attribute of its own.
        std::size_t next = i;
        while (next < events.size() && events[next].compare(0, 5, "skip ") == 0)
            ++next;
        if (next == events.size() || events[next].compare(0, 5, "attr ") != 0)
            continue;
        std::size_t start = i;
        while (start > 0 && events[start - 1].compare(0, 5, "attr ") == 0)
            --start;
        if (start == 0 || events[start - 1].compare(0, 6, "start ") != 0)
            continue;
        for (std::size_t at = i; at >= start; --at) {
            std::swap(events[at], events[at - 1]);
            std::swap(located.locations[at], located.locations[at - 1]);
        }
    }
}

// Feeds the input in chunks that end at the given offsets, each without the
// final flag, then makes the empty final call: the way a source is read.
// With no offsets, the whole input goes in one final call: the way a string is.
// A parse that throws ends with "error: <message>" ("conversion error: ..."
// for the framework's conversion errors).
//
// Each parse is made again by a pull reader, and but for a single cut by a
// push reader with a handler of views, over a source that gives the same
// chunks (when the source can say what the options say of the encoding),
// which must return the same events at the same locations as the parser
// reading them the way a source is read.
inline std::vector<std::string> Parse(const std::string& input, const std::vector<std::size_t>& splits,
                                      const Options& options = Options())
{
    const LocatedEvents pushed = PushEvents(input, splits, options, splits.empty());
    // A source that names an encoding is outside information, which is not
    // compared with a declared one; one that does not leaves it to the bytes.
    const bool sourceAgrees = (options.encoding == nullptr) == options.checkDeclaredEncoding
        || input.find("encoding") == std::string::npos;
    if (sourceAgrees) {
        LocatedEvents expected = splits.empty() ? PushEvents(input, splits, options, false) : pushed;
        // The views take the path of the C strings, cut where the chunks cut
        // them: the whole input and the input cut at every byte show it, and
        // the cut at each single byte in between would only multiply the
        // time of every table.
        if (splits.size() != 1) {
            LocatedEvents viewed = ViewEvents(input, splits, options);
            // An error that comes before the parser exists has no location
            // there.
            for (std::size_t i = 0; i < viewed.locations.size() && i < expected.locations.size(); ++i)
                if (expected.locations[i] == "-")
                    viewed.locations[i] = "-";
            EXPECT_EQ(viewed.events, expected.events) << "handler of views: " << input;
            EXPECT_EQ(viewed.locations, expected.locations) << "handler of views, locations: " << input;
        }
        MoveSkipsBeforeStart(expected);
        // The pull reader's views are read for the whole input and the input
        // cut more than once, its C strings for the input cut once.
        const LocatedEvents pulled = PullEvents(input, splits, options, splits.size() != 1);
        EXPECT_EQ(pulled.events, expected.events) << "pull reader: " << input;
        EXPECT_EQ(pulled.locations, expected.locations) << "pull reader locations: " << input;
    }
    return pushed.events;
}

inline std::vector<std::string> ParseWhole(const std::string& input, const Options& options = Options())
{
    return Parse(input, {}, options);
}

// Encodes code points as UTF-16 or UTF-32 in either byte order.
inline std::string Encode(const std::vector<unsigned int>& codePoints, int unitSize, bool bigEndian)
{
    std::vector<unsigned int> units;
    for (unsigned int cp : codePoints) {
        if (unitSize == 2 && cp > 0xFFFF) {
            units.push_back(0xD800 + ((cp - 0x10000) >> 10));
            units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units.push_back(cp);
        }
    }
    std::string bytes;
    for (unsigned int unit : units)
        for (int i = 0; i < unitSize; ++i)
            bytes += static_cast<char>(unit >> (8 * (bigEndian ? unitSize - 1 - i : i)));
    return bytes;
}

// The code points of well-formed UTF-8.
inline std::vector<unsigned int> CodePointsOfUTF8(const std::string& utf8)
{
    std::vector<unsigned int> codePoints;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        unsigned int codePoint = lead & (0x7Fu >> extra);
        for (int k = 1; k <= extra; ++k)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        codePoints.push_back(codePoint);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return codePoints;
}

// Parses the document whole, split in two at every byte, and one byte at a
// time; every way must give the same events and the same error.
inline void ExpectEverySplit(const std::string& document, const std::vector<std::string>& expected,
                             const Options& options = Options())
{
    ASSERT_EQ(ParseWhole(document, options), expected) << "whole: " << document;
    std::vector<std::size_t> bytewise;
    for (std::size_t split = 1; split < document.size(); ++split) {
        ASSERT_EQ(Parse(document, {split}, options), expected) << "split at " << split << ": " << document;
        bytewise.push_back(split);
    }
    if (!bytewise.empty()) {
        ASSERT_EQ(Parse(document, bytewise, options), expected) << "bytewise: " << document;
    }
}

} // namespace OlvexTest
