#pragma once

#include "Olvex/PrivateSource/EventSink.h"
#include "Olvex/PrivateSource/ReaderSettings.h"
#include "Olvex/UTF8EventHandler.h"
#include "Olvex/UTF8Reader.h"
#include "Qel/QelBase.h"
#include "Qel/QelSynch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Olvex {

class ChunkFeed;
class XMLParser;

// Drives one parser per Parse call and receives its events: it forwards
// every event through a stack of handlers with one entry per open element, so
// a handler can pass an element's content to another handler from its
// StartElement and gets the element's EndElement back. An entry is a handler
// of C strings or one of views.
class UTF8ReaderImpl : public virtual UTF8Reader,
                       public ReaderOptionsImpl,
                       private EventSink,
                       public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    UTF8ReaderImpl();
    ~UTF8ReaderImpl() override;

    void Parse(Source& source) override;
    void Parse(const char* text) override;
    void Parse(const wchar_t* text) override;
    void SetEventHandler(UTF8EventHandler* handler) override;
    void SetViewEventHandler(UTF8ViewEventHandler* handler) override;
    Location GetLocation() const override;

private:
    void StartElement(TextSpan name) override;
    void Attribute(TextSpan name, TextSpan value) override;
    void Characters(TextSpan text) override;
    void EndElement(TextSpan name) override;
    void StartPrefixMapping(TextSpan prefix, TextSpan uri) override;
    void EndPrefixMapping(TextSpan prefix) override;
    void Comment(TextSpan text) override;
    void ProcessingInstruction(TextSpan target, TextSpan data) override;
    void SkippedEntity(TextSpan name) override;
    void DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId, TextSpan internalSubset) override;

    // A level's receiver: one of the two kinds, or neither, in one word
    // whose low bit tells a handler of views, so that the stack moves and
    // compares entries as plain pointers.
    class Handler {
    public:
        Handler() = default;
        explicit Handler(UTF8EventHandler* strings) : bits(reinterpret_cast<std::uintptr_t>(strings)) { }
        explicit Handler(UTF8ViewEventHandler* views)
            : bits(views ? reinterpret_cast<std::uintptr_t>(views) | ViewsBit : 0)
        {
        }
        bool operator==(const Handler& other) const { return bits == other.bits; }
        bool operator!=(const Handler& other) const { return bits != other.bits; }
        explicit operator bool() const { return bits != 0; }
        bool HasViews() const { return bits & ViewsBit; }
        // Valid where HasViews is false; null for no handler.
        UTF8EventHandler* Strings() const { return reinterpret_cast<UTF8EventHandler*>(bits); }
        // Valid where HasViews is true.
        UTF8ViewEventHandler* Views() const { return reinterpret_cast<UTF8ViewEventHandler*>(bits & ~ViewsBit); }
        void AddRef() const
        {
            if (QelBase::ReferenceCounted* counted = Counted())
                counted->AddRef();
        }
        void Release() const
        {
            if (QelBase::ReferenceCounted* counted = Counted())
                counted->Release();
        }

    private:
        static constexpr std::uintptr_t ViewsBit = 1;
        QelBase::ReferenceCounted* Counted() const
        {
            if (HasViews())
                return Views();
            return Strings();
        }

        std::uintptr_t bits = 0;
    };

    // The handler of each open element. An entry holds a reference only when
    // its handler differs from the one below it, which outlives it: most
    // elements repeat their parent's, which spares two virtual calls an
    // element.
    class HandlerStack {
    public:
        HandlerStack() : entries(1) { }
        HandlerStack(const HandlerStack&) = delete;
        HandlerStack& operator=(const HandlerStack&) = delete;
        ~HandlerStack() { Trim(0); }

        const Handler& Top() const { return entries.back(); }
        std::size_t Depth() const { return entries.size(); }
        void Replace(Handler handler);
        // The new element starts with its parent's handler.
        void Push() { entries.push_back(entries.back()); }
        void Pop()
        {
            const Handler popped = entries.back();
            entries.pop_back();
            // IsReferenced, written out: through Below it costs every element
            // a few instructions more.
            if (popped && (entries.empty() || popped != entries.back()))
                popped.Release();
        }
        void Trim(std::size_t depth)
        {
            while (entries.size() > depth)
                Pop();
        }

    private:
        static bool IsReferenced(const Handler& handler, const Handler& below) { return handler && handler != below; }
        Handler Below() const { return entries.size() > 1 ? entries[entries.size() - 2] : Handler(); }

        std::vector<Handler> entries;
    };

    // The handler of the element that started last, which its attributes go
    // to even when it handed its content on; it holds a reference.
    class AttributeHandler {
    public:
        AttributeHandler() = default;
        AttributeHandler(const AttributeHandler&) = delete;
        AttributeHandler& operator=(const AttributeHandler&) = delete;
        ~AttributeHandler() { handler.Release(); }
        const Handler& Get() const { return handler; }
        void Set(const Handler& other)
        {
            other.AddRef();
            handler.Release();
            handler = other;
        }

    private:
        Handler handler;
    };

    // Parses the input that feed gives with a fresh parser.
    void RunParse(ChunkFeed& feed);

    HandlerStack handlerStack;
    AttributeHandler attributeHandler;
    // The parse under way, which knows where it is; after it, what it knew.
    XMLParser* activeParser;
    Location location;
};

} // namespace Olvex
