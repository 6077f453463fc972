#pragma once

#include "Olvex/PrivateSource/ReaderSettings.h"
#include "Olvex/UTF8EventHandler.h"
#include "Olvex/UTF8Reader.h"
#include "Qel/QelBase.h"
#include "Qel/QelSynch.h"

#include <cstddef>
#include <vector>

namespace Olvex {

class ChunkFeed;
class XMLParser;

// Drives one parser per Parse call and is itself the parser's event handler:
// it forwards every event through a stack of handlers with one entry per
// open element, so a handler can pass an element's content to another
// handler from its StartElement and gets the element's EndElement back.
class UTF8ReaderImpl : public virtual UTF8Reader,
                       public ReaderOptionsImpl,
                       public virtual UTF8EventHandler,
                       public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    UTF8ReaderImpl();
    ~UTF8ReaderImpl() override;

    void Parse(Source& source) override;
    void Parse(const char* text) override;
    void Parse(const wchar_t* text) override;
    void SetEventHandler(UTF8EventHandler* handler) override;
    Location GetLocation() const override;

    void StartElement(const char* name) override;
    void Attribute(const char* name, const char* value) override;
    void Characters(const char* text) override;
    void EndElement(const char* name) override;
    void StartPrefixMapping(const char* prefix, const char* uri) override;
    void EndPrefixMapping(const char* prefix) override;
    void Comment(const char* text) override;
    void ProcessingInstruction(const char* target, const char* data) override;
    void SkippedEntity(const char* name) override;
    void DocumentType(const char* name, const char* publicId, const char* systemId,
                      const char* internalSubset) override;

private:
    using HandlerPtr = QelBase::SmartPtrI<UTF8EventHandler>;

    // The handler of each open element. An entry holds a reference only when
    // its handler differs from the one below it, which outlives it: most
    // elements repeat their parent's, which spares two virtual calls an
    // element.
    class HandlerStack {
    public:
        HandlerStack() : entries(1, nullptr) { }
        HandlerStack(const HandlerStack&) = delete;
        HandlerStack& operator=(const HandlerStack&) = delete;
        ~HandlerStack() { Trim(0); }

        UTF8EventHandler* Top() const { return entries.back(); }
        std::size_t Depth() const { return entries.size(); }
        void Replace(UTF8EventHandler* handler);
        // The new element starts with its parent's handler.
        void Push() { entries.push_back(entries.back()); }
        void Pop()
        {
            UTF8EventHandler* const popped = entries.back();
            entries.pop_back();
            // IsReferenced, written out: through Below it costs every element
            // a few instructions more.
            if (popped && (entries.empty() || popped != entries.back()))
                popped->Release();
        }
        void Trim(std::size_t depth)
        {
            while (entries.size() > depth)
                Pop();
        }

    private:
        static bool IsReferenced(UTF8EventHandler* handler, UTF8EventHandler* below)
        {
            return handler && handler != below;
        }
        UTF8EventHandler* Below() const { return entries.size() > 1 ? entries[entries.size() - 2] : nullptr; }

        std::vector<UTF8EventHandler*> entries;
    };

    // Parses the input that feed gives with a fresh parser.
    void RunParse(ChunkFeed& feed);

    HandlerStack handlerStack;
    HandlerPtr attributeHandler;
    // The parse under way, which knows where it is; after it, what it knew.
    XMLParser* activeParser;
    Location location;
};

} // namespace Olvex
