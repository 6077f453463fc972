#pragma once

#include "Olvex/UTF8EventHandler.h"
#include "Qel/QelBase.h"

#include <cstddef>

namespace Olvex {

// A string the parser hands on: its bytes and their number. The byte after
// them belongs to the parser's own memory, so a receiver that needs a C
// string may terminate it in place for the length of its call (Terminated).
struct TextSpan {
    const char* data;
    std::size_t length;
};

// What the parser hands its events to, each string with its length, so that
// nothing is measured again and nothing is copied to be terminated. The
// readers receive the events (the push reader forwards them to its handlers,
// the pull reader keeps them); a parser made for a single handler gets a
// TerminatingSink.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void StartElement(TextSpan name) = 0;
    virtual void Attribute(TextSpan name, TextSpan value) = 0;
    virtual void Characters(TextSpan text) = 0;
    virtual void Comment(TextSpan text) = 0;
    virtual void StartPrefixMapping(TextSpan prefix, TextSpan uri) = 0;
    virtual void EndPrefixMapping(TextSpan prefix) = 0;
    virtual void EndElement(TextSpan name) = 0;
    virtual void ProcessingInstruction(TextSpan target, TextSpan data) = 0;
    virtual void SkippedEntity(TextSpan name) = 0;
    // An absent part has null data.
    virtual void DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId, TextSpan internalSubset) = 0;
};

// A span's string NUL-terminated where it lies while this lives: the byte
// after it is overwritten and put back, unless it is the terminator already
// (which may lie in memory that must not be written).
class Terminated {
public:
    explicit Terminated(TextSpan span)
        : data(span.data), end(const_cast<char*>(span.data + span.length)), saved(*end)
    {
        if (saved)
            *end = '\0';
    }
    Terminated(const Terminated&) = delete;
    Terminated& operator=(const Terminated&) = delete;
    ~Terminated()
    {
        if (saved)
            *end = saved;
    }
    const char* Get() const { return data; }

private:
    const char* data;
    char* end;
    char saved;
};

// Hands the events to one handler as C strings.
class TerminatingSink : public EventSink {
public:
    explicit TerminatingSink(UTF8EventHandler* handler) : handler(handler) { }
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
    QelBase::SmartPtrI<UTF8EventHandler> handler;
};

} // namespace Olvex
