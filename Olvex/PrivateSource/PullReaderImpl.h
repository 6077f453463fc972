#pragma once

#include "Olvex/PrivateSource/ChunkFeed.h"
#include "Olvex/PrivateSource/EventSink.h"
#include "Olvex/PrivateSource/ReaderSettings.h"
#include "Olvex/PrivateSource/TokenRecords.h"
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

// Hands out the parser's events one at a time. Each Next that finds none
// left has the parser read on: up to 16 tokens that lie whole in its
// buffer, recorded where they lie, without its jump point, or else its
// states as far as the grammar position that gives the next event, whose
// strings come through the Recorder, copied (see TokenRecords). A start
// element whose tag a chunk cuts, which only the states read, waits for the
// rest of its attributes. Locations are worked out when asked for, from the
// parser's text, which stays until the next chunk.
class PullReaderImpl : public PullReader, public ReaderOptionsImpl, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    PullReaderImpl();
    ~PullReaderImpl() override;

    void Start(Source& source) override;
    void Start(const char* text) override;
    void Start(const wchar_t* text) override;
    PullEvent Next() override;
    PullEvent Skip() override;

    const char* GetName() const override { return tokens.Terminated(shown.name); }
    std::size_t GetNameLength() const override { return shown.name.length; }
    const char* GetText() const override { return tokens.Terminated(shown.text); }
    std::size_t GetTextLength() const override { return shown.text.length; }
    std::size_t GetAttributeCount() const override { return Current().attributeCount; }
    const char* GetAttributeName(std::size_t index) const override
    {
        return tokens.Terminated(shown.attributes[index].name);
    }
    std::size_t GetAttributeNameLength(std::size_t index) const override { return shown.attributes[index].name.length; }
    const char* GetAttributeValue(std::size_t index) const override
    {
        return tokens.Terminated(shown.attributes[index].value);
    }
    std::size_t GetAttributeValueLength(std::size_t index) const override
    {
        return shown.attributes[index].value.length;
    }
    const char* FindAttribute(const char* name) const override;
    std::size_t GetPrefixMappingCount() const override { return Current().mappingCount; }
    const char* GetPrefixMappingPrefix(std::size_t index) const override { return shown.mappings[index].name.data; }
    const char* GetPrefixMappingUri(std::size_t index) const override { return shown.mappings[index].value.data; }
    const char* GetPublicId() const override { return DocumentTypePart(publicId); }
    const char* GetSystemId() const override { return DocumentTypePart(systemId); }
    const char* GetInternalSubset() const override { return DocumentTypePart(internalSubset); }
    Location GetLocation() const override;

private:
    using Record = TokenRecords::Record;
    using Pair = TokenRecords::Pair;

    // Receives the events of the parser's states, and stops the parser after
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

    const Record& Current() const { return current < available ? tokens.records[current] : sNoEvent; }
    PullEvent Show(std::size_t index);
    void ShowNothing() { shown = ShownStrings(); }
    const char* DocumentTypePart(const TokenRecords::Span& part) const
    {
        return Current().event == PullEvent::DOCUMENT_TYPE ? part.data : nullptr;
    }

    void Begin();
    void Forget();
    PullEvent Refill();
    PullEvent Failed();
    void ReadOn();
    std::size_t Available() const;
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

    // Mutable for the C-string getters, which terminate in place.
    mutable TokenRecords tokens;
    std::size_t current;
    // How many records can be handed out: all but a start element that
    // waits for the rest of its tag.
    std::size_t available;
    // Where the declarations for the next start element begin in mappings.
    std::size_t pendingMappings;
    // The parts of the document type declaration; null data where absent.
    TokenRecords::Span publicId{nullptr, 0};
    TokenRecords::Span systemId{nullptr, 0};
    TokenRecords::Span internalSubset{nullptr, 0};
};

} // namespace Olvex
