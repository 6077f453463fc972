#include "Olvex/PrivateSource/PullReaderImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/XMLParser.h"

#include <cstdint>
#include <cstring>


namespace Olvex {

namespace {

void RequireText(const void* text)
{
    if (!text)
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Olvex::PullReaderImpl::Start(): Null string.");
}

} // namespace

const PullReaderImpl::Record PullReaderImpl::sNoEvent{PullEvent::END_OF_DOCUMENT, 0, 0, 0};

QelBase::ReturnPtrI<PullReader> CreatePullReader() { return QelBase::ReturnPtrI<PullReader>(new PullReaderImpl); }

PullReaderImpl::PullReaderImpl()
    : recorder(*this), started(false), inputEnded(false), stopped(false), location{1, 1, 0}, current(0), available(0),
      pendingMappings(0)
{
}

PullReaderImpl::~PullReaderImpl() = default;

void PullReaderImpl::Start(Source& input)
{
    const QelBase::SmartPtrI<Source> held(&input);
    Forget();
    source = held;
    feed.Open(input);
    Begin();
}

void PullReaderImpl::Start(const char* text)
{
    RequireText(text);
    Forget();
    feed.Open(text);
    Begin();
}

void PullReaderImpl::Start(const wchar_t* text)
{
    RequireText(text);
    Forget();
    feed.Open(text);
    Begin();
}

void PullReaderImpl::Begin()
{
    failure = nullptr;
    tokens.Clear();
    ShowNothing();
    current = 0;
    available = 0;
    inputEnded = false;
    stopped = false;
    started = false;
    location = Location{1, 1, feed.GetStartOffset()};
    parser.reset(new XMLParser(&recorder, feed.GetEncoding(), settings.skipIgnorableWhitespace,
                               settings.allowMultipleDocumentElements));
    settings.Configure(*parser, feed.GetStartOffset(), feed.IsEncodingFromBytes());
    parser->RecordTokensIn(&tokens);
    started = true;
}

// The document is over, ended or failed: what it held goes, and the strings
// of the events kept are copied out of it first.
void PullReaderImpl::Forget()
{
    if (parser)
        tokens.CopyAll();
    parser.reset();
    stopped = false;
    source = nullptr;
}

PullEvent PullReaderImpl::Next()
{
    if (current + 1 < available)
        return Show(++current);
    // The usual step: every record handed out, and the parser stopped after
    // a token, with text left, where the next may lie whole.
    if (stopped && available == tokens.records.size()) {
        tokens.Restore();
        tokens.Clear();
        current = 0;
        available = 0;
        pendingMappings = 0;
        bool read;
        try {
            read = parser->ReadWholeTokens();
        } catch (...) {
            return Failed();
        }
        if (read) {
            available = tokens.records.size();
            return Show(0);
        }
    }
    return Refill();
}

// Inside a handler of what the parser threw: the events before the error go
// out first.
PullEvent PullReaderImpl::Failed()
{
    failure = std::current_exception();
    location = parser->GetLocation();
    LocateRecords();
    Forget();
    available = tokens.records.size();
    if (!tokens.records.empty())
        return Show(0);
    ShowNothing();
    std::rethrow_exception(failure);
}

// Reads on until an event can be handed out, or the input ends or fails. An
// error comes after the events delivered before it.
PullEvent PullReaderImpl::Refill()
{
    if (available < tokens.records.size())
        tokens.KeepLast();
    else
        tokens.Clear();
    current = 0;
    available = 0;
    ShowNothing();
    pendingMappings = tokens.mappings.size();
    if (!parser) {
        if (failure)
            std::rethrow_exception(failure);
        if (!started)
            throw QelBase::ExceptionImpl<Olvex::Exception>(L"Olvex::PullReaderImpl::Next(): No document started.");
        return PullEvent::END_OF_DOCUMENT;
    }
    while ((available = Available()) == 0) {
        if (inputEnded && !stopped) {
            location = parser->GetLocation();
            Forget();
            break;
        }
        try {
            ReadOn();
        } catch (...) {
            return Failed();
        }
    }
    if (!tokens.records.empty())
        return Show(0);
    if (failure)
        std::rethrow_exception(failure);
    return PullEvent::END_OF_DOCUMENT;
}

// The strings of a record go where the views read them.
PullEvent PullReaderImpl::Show(std::size_t index)
{
    const Record& record = tokens.records[index];
    shown.name = record.name;
    shown.text = record.text;
    shown.attributes = tokens.attributes.data() + record.firstAttribute;
    shown.mappings = tokens.mappings.data() + record.firstMapping;
    return record.event;
}

// The parser goes on in the text it has, or takes the next chunk, before
// which the event that waits is located while its text is there. The bytes
// that terminated strings in place come back first.
void PullReaderImpl::ReadOn()
{
    tokens.Restore();
    if (stopped) {
        stopped = parser->Resume();
        return;
    }
    LocateRecords();
    const ChunkFeed::Chunk chunk = feed.Next();
    inputEnded = chunk.final;
    stopped = parser->ParseChunk(chunk.data, chunk.length, chunk.final);
}

// A start element whose tag the parser has not read to its end waits for
// the rest of its attributes.
std::size_t PullReaderImpl::Available() const
{
    const std::vector<Record>& records = tokens.records;
    if (!records.empty() && records.back().event == PullEvent::START_ELEMENT && !(inputEnded && !stopped)
        && parser->IsInStartTag())
        return records.size() - 1;
    return records.size();
}

PullEvent PullReaderImpl::Skip()
{
    if (current >= available || tokens.records[current].event != PullEvent::START_ELEMENT)
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Olvex::PullReaderImpl::Skip(): No element to skip.");
    for (std::size_t depth = 1;;) {
        const PullEvent event = Next();
        if (event == PullEvent::START_ELEMENT)
            ++depth;
        else if (event == PullEvent::END_ELEMENT && --depth == 0)
            return event;
    }
}

const char* PullReaderImpl::FindAttribute(const char* name) const
{
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0, count = Current().attributeCount; i < count; ++i) {
        const Pair& attribute = shown.attributes[i];
        if (attribute.name.length == length && std::memcmp(attribute.name.data, name, length) == 0)
            return tokens.Terminated(attribute.value);
    }
    return nullptr;
}

Location PullReaderImpl::GetLocation() const
{
    if (current >= available)
        return location;
    return Located(tokens.records[current]);
}

// The text up to an event's start holds none of the terminators written in
// place, which all lie at or after the start of the event they end.
Location PullReaderImpl::Located(const Record& record) const
{
    if (record.located)
        return tokens.locations[record.located - 1];
    HeldMark place;
    place.Set(record.position);
    return parser->Locate(place);
}

// While the text of the recorded events is still in the parser's buffer.
void PullReaderImpl::LocateRecords()
{
    for (Record& record : tokens.records) {
        if (!record.located) {
            tokens.locations.push_back(Located(record));
            record.located = static_cast<std::uint32_t>(tokens.locations.size());
        }
    }
}

PullReaderImpl::Record& PullReaderImpl::Add(PullEvent event)
{
    parser->RequestStop();
    if (const HeldMark* const mark = parser->GetEventMark())
        return tokens.Add(event, *mark);
    Record& record = tokens.records.emplace_back(event, tokens.attributes.size(), tokens.mappings.size(), 0);
    tokens.locations.push_back(parser->GetLocation());
    record.located = static_cast<std::uint32_t>(tokens.locations.size());
    return record;
}

void PullReaderImpl::Recorder::StartElement(TextSpan name)
{
    Record& record = reader.Add(PullEvent::START_ELEMENT);
    record.name = reader.tokens.Copy(name);
    record.firstMapping = reader.pendingMappings;
    record.mappingCount = static_cast<std::uint32_t>(reader.tokens.mappings.size() - reader.pendingMappings);
    reader.pendingMappings = reader.tokens.mappings.size();
}

void PullReaderImpl::Recorder::Attribute(TextSpan name, TextSpan value)
{
    reader.tokens.attributes.push_back(Pair{reader.tokens.Copy(name), reader.tokens.Copy(value)});
    ++reader.tokens.records.back().attributeCount;
}

// A text the parser gathered over chunks, often long, is taken from it
// rather than copied.
void PullReaderImpl::Recorder::Characters(TextSpan text)
{
    std::string* const gathered = reader.parser->GatheredText(text);
    reader.Add(PullEvent::CHARACTERS).text = gathered ? reader.tokens.Take(*gathered) : reader.tokens.Copy(text);
}

void PullReaderImpl::Recorder::Comment(TextSpan text) { reader.Add(PullEvent::COMMENT).text = reader.tokens.Copy(text); }

void PullReaderImpl::Recorder::StartPrefixMapping(TextSpan prefix, TextSpan uri)
{
    reader.tokens.mappings.push_back(Pair{reader.tokens.Copy(prefix), reader.tokens.Copy(uri)});
}

// The end of a scope follows its element's END_ELEMENT at once.
void PullReaderImpl::Recorder::EndPrefixMapping(TextSpan prefix)
{
    reader.tokens.mappings.push_back(Pair{reader.tokens.Copy(prefix), TokenRecords::Span{"", 0}});
    ++reader.tokens.records.back().mappingCount;
    reader.pendingMappings = reader.tokens.mappings.size();
}

void PullReaderImpl::Recorder::EndElement(TextSpan name)
{
    reader.Add(PullEvent::END_ELEMENT).name = reader.tokens.Copy(name);
}

void PullReaderImpl::Recorder::ProcessingInstruction(TextSpan target, TextSpan data)
{
    Record& record = reader.Add(PullEvent::PROCESSING_INSTRUCTION);
    record.name = reader.tokens.Copy(target);
    record.text = reader.tokens.Copy(data);
}

// One in an attribute value of the start element recorded last goes before
// it, which comes with all its attributes.
void PullReaderImpl::Recorder::SkippedEntity(TextSpan name)
{
    Record& record = reader.Add(PullEvent::SKIPPED_ENTITY);
    record.name = reader.tokens.Copy(name);
    if (reader.parser->IsSkippingInStartedTag()) {
        std::vector<Record>& records = reader.tokens.records;
        std::swap(records[records.size() - 2], records.back());
    }
}

void PullReaderImpl::Recorder::DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId,
                                            TextSpan internalSubset)
{
    reader.Add(PullEvent::DOCUMENT_TYPE).name = reader.tokens.Copy(name);
    const auto copy = [this](TextSpan part) {
        return part.data ? reader.tokens.Copy(part) : TokenRecords::Span{nullptr, 0};
    };
    reader.publicId = copy(publicId);
    reader.systemId = copy(systemId);
    reader.internalSubset = copy(internalSubset);
}

} // namespace Olvex
