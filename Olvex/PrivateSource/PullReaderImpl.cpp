#include "Olvex/PrivateSource/PullReaderImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/NeonBytes.h"
#include "Olvex/PrivateSource/XMLParser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Olvex {

namespace {

void RequireText(const void* text)
{
    if (!text)
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Olvex::PullReaderImpl::Start(): Null string.");
}

// Most names and values are shorter than this.
constexpr std::size_t sShortLength = 16;

// Copies the sShortLength bytes at text to out, which has room for them, as
// one block where they lie in one page (past the string's end, but never past
// its page, so the read cannot fault), sparing the call that most of the
// strings would cost; false where they do not.
#if defined(__SSE2__) || defined(OLVEX_NEON)
[[gnu::no_sanitize_address]]
#endif
inline bool CopyShort(const char* text, char* out)
{
#if defined(__SSE2__) || defined(OLVEX_NEON)
    constexpr std::uintptr_t pageSize = 4096;
    if ((reinterpret_cast<std::uintptr_t>(text) & (pageSize - 1)) > pageSize - sShortLength)
        return false;
# if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
# else
    NeonBytes::Store(out, NeonBytes::Load(text));
# endif
    return true;
#else
    (void)text;
    (void)out;
    return false;
#endif
}

} // namespace

const PullReaderImpl::Record PullReaderImpl::sNoEvent{PullEvent::END_OF_DOCUMENT, 0, 0};

QelBase::ReturnPtrI<PullReader> CreatePullReader() { return QelBase::ReturnPtrI<PullReader>(new PullReaderImpl); }

PullReaderImpl::PullReaderImpl()
    : recorder(*this), started(false), inputEnded(false), stopped(false), location{1, 1, 0}, current(0), available(0),
      stringsSize(0), stringsCapacity(0), pendingMappings(0)
{
    GrowStrings(ChunkFeed::sChunkSize);
    ClearStrings();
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
    records.clear();
    locations.clear();
    attributes.clear();
    mappings.clear();
    ClearStrings();
    current = 0;
    available = 0;
    inputEnded = false;
    stopped = false;
    started = false;
    location = Location{1, 1, feed.GetStartOffset()};
    parser.reset(new XMLParser(&recorder, feed.GetEncoding(), settings.skipIgnorableWhitespace,
                               settings.allowMultipleDocumentElements));
    settings.Configure(*parser, feed.GetStartOffset(), feed.IsEncodingFromBytes());
    started = true;
}

// The document is over, ended or failed: what it held goes, and the strings
// of the events kept are copied out of it first.
void PullReaderImpl::Forget()
{
    RestoreTerminators();
    if (parser)
        PinRecords();
    parser.reset();
    source = nullptr;
}

PullEvent PullReaderImpl::Next()
{
    RestoreTerminators();
    if (current + 1 < available)
        return records[++current].event;
    return Refill();
}

// Reads on until an event can be handed out, or the input ends or fails. An
// error comes after the events delivered before it.
PullEvent PullReaderImpl::Refill()
{
    if (available < records.size()) {
        CarryStartTag();
    } else {
        records.clear();
        locations.clear();
        attributes.clear();
        mappings.clear();
        ClearStrings();
    }
    current = 0;
    available = 0;
    pendingMappings = mappings.size();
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
            failure = std::current_exception();
            location = parser->GetLocation();
            LocateRecords();
            Forget();
            available = records.size();
            break;
        }
    }
    if (!records.empty())
        return records[0].event;
    if (failure)
        std::rethrow_exception(failure);
    return PullEvent::END_OF_DOCUMENT;
}

// The parser goes on in the text it has, or takes the next chunk, before
// which what the kept events hold of the text it drops is copied out.
void PullReaderImpl::ReadOn()
{
    if (stopped) {
        stopped = parser->Resume();
        return;
    }
    LocateRecords();
    PinRecords();
    const ChunkFeed::Chunk chunk = feed.Next();
    inputEnded = chunk.final;
    stopped = parser->ParseChunk(chunk.data, chunk.length, chunk.final);
}

// A start element whose tag the parser has not read to its end waits for
// the rest of its attributes.
std::size_t PullReaderImpl::Available() const
{
    if (!records.empty() && records.back().event == PullEvent::START_ELEMENT && !(inputEnded && !stopped)
        && parser->IsInStartTag())
        return records.size() - 1;
    return records.size();
}

// The start element that waits is all that stays of the events handed out:
// it moves to the front, with its attributes and declarations.
void PullReaderImpl::CarryStartTag()
{
    Record start = records.back();
    const auto dropFront = [](std::vector<Pair>& pairs, std::size_t first) {
        pairs.erase(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(first));
    };
    dropFront(attributes, start.firstAttribute);
    dropFront(mappings, start.firstMapping);
    start.firstAttribute = 0;
    start.firstMapping = 0;
    if (start.located) {
        const Location located = locations[start.located - 1];
        locations.clear();
        locations.push_back(located);
        start.located = 1;
    } else {
        locations.clear();
    }
    records.clear();
    records.push_back(start);
}

PullEvent PullReaderImpl::Skip()
{
    if (current >= available || records[current].event != PullEvent::START_ELEMENT)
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
    const Record& record = Current();
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < record.attributeCount; ++i) {
        const Pair& attribute = attributes[record.firstAttribute + i];
        if (attribute.name.length == length
            && std::memcmp(attribute.name.data ? attribute.name.data : strings.get() + attribute.name.offset, name,
                           length)
                == 0)
            return Terminated(attribute.value);
    }
    return nullptr;
}

// The counting of lines and columns reads the text, which holds no
// terminator of the getters while it does.
Location PullReaderImpl::GetLocation() const
{
    if (current >= available)
        return location;
    RestoreTerminators();
    return Located(records[current]);
}

Location PullReaderImpl::Located(const Record& record) const
{
    if (record.located)
        return locations[record.located - 1];
    HeldMark place;
    place.Set(record.position);
    return parser->Locate(place);
}

// While the text of the recorded events is still in the parser's buffer.
void PullReaderImpl::LocateRecords()
{
    for (Record& record : records) {
        if (!record.located) {
            locations.push_back(Located(record));
            record.located = static_cast<std::uint32_t>(locations.size());
        }
    }
}

const char* PullReaderImpl::Terminated(const Piece& piece) const
{
    if (!piece.data)
        return strings.get() + piece.offset;
    if (!piece.data[piece.length])
        return piece.data;
    return strings.get() + const_cast<PullReaderImpl*>(this)->Copy(TextSpan{piece.data, piece.length}).offset;
}

void PullReaderImpl::RestoreTerminators() const
{
    for (std::size_t i = terminators.size(); i-- > 0;)
        *terminators[i].at = terminators[i].byte;
    terminators.clear();
}

// A string that stays where it is until the parser reads on is kept there.
inline PullReaderImpl::Piece PullReaderImpl::Store(TextSpan text)
{
    if (parser->HoldsUntilResumed(text.data))
        return Piece{text.data, 0, text.length};
    return Copy(text);
}

PullReaderImpl::Piece PullReaderImpl::Copy(TextSpan text)
{
    const std::size_t offset = stringsSize;
    if (offset + std::max(text.length + 1, sShortLength) > stringsCapacity)
        GrowStrings(offset + std::max(text.length + 1, sShortLength));
    char* const out = strings.get() + offset;
    if (text.length >= sShortLength || !CopyShort(text.data, out))
        std::memcpy(out, text.data, text.length);
    out[text.length] = '\0';
    stringsSize = offset + text.length + 1;
    return Piece{nullptr, offset, text.length};
}

void PullReaderImpl::Pin(Piece& piece)
{
    if (piece.data)
        piece = Copy(TextSpan{piece.data, piece.length});
}

// Before the parser's text goes, the kept events' strings are copied out.
void PullReaderImpl::PinRecords()
{
    for (Record& record : records) {
        Pin(record.name);
        Pin(record.text);
    }
    for (Pair& pair : attributes) {
        Pin(pair.name);
        Pin(pair.value);
    }
    for (Pair& pair : mappings) {
        Pin(pair.name);
        Pin(pair.value);
    }
}

void PullReaderImpl::GrowStrings(std::size_t needed)
{
    const std::size_t capacity = std::max(needed, 2 * stringsCapacity);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (stringsSize)
        std::memcpy(grown.get(), strings.get(), stringsSize);
    strings = std::move(grown);
    stringsCapacity = capacity;
}

void PullReaderImpl::ClearStrings()
{
    strings[0] = '\0';
    stringsSize = 1;
}

PullReaderImpl::Record& PullReaderImpl::Add(PullEvent event)
{
    parser->RequestStop();
    Record& record = records.emplace_back(event, attributes.size(), mappings.size());
    const HeldMark* const mark = parser->GetEventMark();
    if (mark && !mark->IsResolved()) {
        record.position = mark->position;
    } else {
        locations.push_back(mark ? mark->location : parser->GetLocation());
        record.located = static_cast<std::uint32_t>(locations.size());
    }
    return record;
}

void PullReaderImpl::Recorder::StartElement(TextSpan name)
{
    Record& record = reader.Add(PullEvent::START_ELEMENT);
    record.name = reader.Store(name);
    record.firstMapping = reader.pendingMappings;
    record.mappingCount = static_cast<std::uint32_t>(reader.mappings.size() - reader.pendingMappings);
    reader.pendingMappings = reader.mappings.size();
}

void PullReaderImpl::Recorder::Attribute(TextSpan name, TextSpan value)
{
    reader.attributes.push_back(Pair{reader.Store(name), reader.Store(value)});
    ++reader.records.back().attributeCount;
}

void PullReaderImpl::Recorder::Characters(TextSpan text) { reader.Add(PullEvent::CHARACTERS).text = reader.Store(text); }

void PullReaderImpl::Recorder::Comment(TextSpan text) { reader.Add(PullEvent::COMMENT).text = reader.Store(text); }

void PullReaderImpl::Recorder::StartPrefixMapping(TextSpan prefix, TextSpan uri)
{
    reader.mappings.push_back(Pair{reader.Store(prefix), reader.Store(uri)});
}

// The end of a scope follows its element's END_ELEMENT at once.
void PullReaderImpl::Recorder::EndPrefixMapping(TextSpan prefix)
{
    reader.mappings.push_back(Pair{reader.Store(prefix), Piece{}});
    ++reader.records.back().mappingCount;
    reader.pendingMappings = reader.mappings.size();
}

void PullReaderImpl::Recorder::EndElement(TextSpan name) { reader.Add(PullEvent::END_ELEMENT).name = reader.Store(name); }

void PullReaderImpl::Recorder::ProcessingInstruction(TextSpan target, TextSpan data)
{
    Record& record = reader.Add(PullEvent::PROCESSING_INSTRUCTION);
    record.name = reader.Store(target);
    record.text = reader.Store(data);
}

// One in an attribute value of the start element recorded last goes before
// it, which comes with all its attributes.
void PullReaderImpl::Recorder::SkippedEntity(TextSpan name)
{
    Record& record = reader.Add(PullEvent::SKIPPED_ENTITY);
    record.name = reader.Store(name);
    if (reader.parser->IsSkippingInStartedTag()) {
        std::vector<Record>& records = reader.records;
        std::swap(records[records.size() - 2], records.back());
    }
}

void PullReaderImpl::Recorder::DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId,
                                            TextSpan internalSubset)
{
    reader.Add(PullEvent::DOCUMENT_TYPE).name = reader.Store(name);
    const auto store = [this](TextSpan part) {
        return part.data ? OptionalPiece{reader.Copy(part), true} : OptionalPiece{};
    };
    reader.publicId = store(publicId);
    reader.systemId = store(systemId);
    reader.internalSubset = store(internalSubset);
}

} // namespace Olvex
