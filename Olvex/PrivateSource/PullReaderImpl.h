#pragma once

#include "Olvex/PrivateSource/ChunkFeed.h"
#include "Olvex/PrivateSource/EventSink.h"
#include "Olvex/PrivateSource/ReaderSettings.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PullReader.h"
#include "Qel/QelSynch.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace Olvex {

class XMLParser;

// Hands out the parser's events one at a time. The parser stops after the
// grammar position that delivered an event, so each Next reads on only as
// far as the next event: a start tag, an end tag, a run of text, or the few
// events one position gives at once (an empty element's start and end, text
// and the tag after it). An event's strings stay where the parser left them
// (its buffer, its area of decoded values, its names of open elements) until
// it reads on; only strings from anywhere else are copied. A C string is
// terminated in place when asked for, and its byte put back before the parser
// reads on. A start element whose tag a chunk cuts waits for the rest of its
// attributes, its strings copied before the next chunk takes the buffer's
// place. Locations are worked out when asked for, from the parser's text,
// which stays until the next chunk.
class PullReaderImpl : public PullReader, public ReaderOptionsImpl, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    PullReaderImpl();
    ~PullReaderImpl() override;

    void Start(Source& source) override;
    void Start(const char* text) override;
    void Start(const wchar_t* text) override;
    PullEvent Next() override;
    PullEvent Skip() override;

    const char* GetName() const override { return Terminated(Current().name); }
    std::size_t GetNameLength() const override { return Current().name.length; }
    const char* GetText() const override { return Terminated(Current().text); }
    std::size_t GetTextLength() const override { return Current().text.length; }
    std::size_t GetAttributeCount() const override { return Current().attributeCount; }
    const char* GetAttributeName(std::size_t index) const override { return Terminated(AttributeAt(index).name); }
    std::size_t GetAttributeNameLength(std::size_t index) const override { return AttributeAt(index).name.length; }
    const char* GetAttributeValue(std::size_t index) const override { return Terminated(AttributeAt(index).value); }
    std::size_t GetAttributeValueLength(std::size_t index) const override { return AttributeAt(index).value.length; }
    const char* FindAttribute(const char* name) const override;
    std::size_t GetPrefixMappingCount() const override { return Current().mappingCount; }
    const char* GetPrefixMappingPrefix(std::size_t index) const override { return Terminated(MappingAt(index).name); }
    const char* GetPrefixMappingUri(std::size_t index) const override { return Terminated(MappingAt(index).value); }
    const char* GetPublicId() const override { return DocumentTypePart(publicId); }
    const char* GetSystemId() const override { return DocumentTypePart(systemId); }
    const char* GetInternalSubset() const override { return DocumentTypePart(internalSubset); }
    Location GetLocation() const override;

private:
    // A string of an event: where the parser left it, or, with null data,
    // copied into strings at offset, NUL-terminated there.
    struct Piece {
        const char* data = nullptr;
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    struct Pair {
        Piece name;
        Piece value;
    };
    // A document type part that may be absent.
    struct OptionalPiece {
        Piece piece;
        bool present = false;
    };
    struct Record {
        Record(PullEvent event, std::size_t firstAttribute, std::size_t firstMapping)
            : firstAttribute(firstAttribute), firstMapping(firstMapping), attributeCount(0), mappingCount(0), position(0),
              located(0), event(event)
        {
        }

        Piece name;
        Piece text;
        std::size_t firstAttribute;
        std::size_t firstMapping;
        std::uint32_t attributeCount;
        std::uint32_t mappingCount;
        // Where the event starts, located when asked for or before the parser
        // reads on or goes: locating every event as it comes costs more than
        // the event. Once located, locations[located - 1] holds it.
        unsigned long long position;
        std::uint32_t located;
        PullEvent event;
    };

    // Receives the parser's events for the reader, and stops the parser after
    // each; the reader owns it.
    class Recorder : public EventSink {
    public:
        explicit Recorder(PullReaderImpl& reader) : reader(reader) { }
        void StartElement(TextSpan name) override;
        void Attribute(TextSpan name, TextSpan value) override;
        void Characters(TextSpan text) override;
        void Comment(TextSpan text) override;
        void StartPrefixMapping(TextSpan prefix, TextSpan uri) override;
        void EndPrefixMapping(TextSpan prefix) override;
        void EndElement(TextSpan name) override;
        void ProcessingInstruction(TextSpan target, TextSpan data) override;
        void SkippedEntity(TextSpan name) override;
        void DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId, TextSpan internalSubset) override;

    private:
        PullReaderImpl& reader;
    };

    const Record& Current() const { return current < available ? records[current] : sNoEvent; }
    const char* Terminated(const Piece& piece) const;
    const Pair& AttributeAt(std::size_t index) const { return attributes[Current().firstAttribute + index]; }
    const Pair& MappingAt(std::size_t index) const { return mappings[Current().firstMapping + index]; }
    const char* DocumentTypePart(const OptionalPiece& part) const
    {
        return Current().event == PullEvent::DOCUMENT_TYPE && part.present ? Terminated(part.piece) : nullptr;
    }

    void Begin();
    void Forget();
    PullEvent Refill();
    void ReadOn();
    std::size_t Available() const;
    void CarryStartTag();
    Piece Store(TextSpan text);
    Piece Copy(TextSpan text);
    void Pin(Piece& piece);
    void PinRecords();
    void RestoreTerminators() const;
    void GrowStrings(std::size_t needed);
    void ClearStrings();
    void LocateRecords();
    Location Located(const Record& record) const;
    Record& Add(PullEvent event);

    static const Record sNoEvent;

    Recorder recorder;
    ChunkFeed feed;
    QelBase::SmartPtrI<Source> source;
    std::unique_ptr<XMLParser> parser;
    bool started;
    bool inputEnded;
    // The parser stopped after an event, with input of the last chunk left.
    bool stopped;
    std::exception_ptr failure;
    // Outside the recorded events: the start, the end or the error.
    Location location;

    std::vector<Record> records;
    std::size_t current;
    // How many records can be handed out: all but a start element that
    // waits for the rest of its tag.
    std::size_t available;
    // The copied strings, each NUL-terminated; the first is the empty
    // string.
    std::unique_ptr<char[]> strings;
    std::size_t stringsSize;
    std::size_t stringsCapacity;
    std::vector<Location> locations;
    std::vector<Pair> attributes;
    std::vector<Pair> mappings;
    // Where the declarations for the next start element begin in mappings.
    std::size_t pendingMappings;
    OptionalPiece publicId;
    OptionalPiece systemId;
    OptionalPiece internalSubset;
    // The bytes that the getters overwrote to terminate strings in place,
    // put back before the parser reads on or another event is current.
    struct Terminator {
        char* at;
        char byte;
    };
    mutable std::vector<Terminator> terminators;
};

} // namespace Olvex
