#pragma once

#include "Olvex/UTF8EventHandler.h"
#include "Qel/QelBase.h"

#include <cstddef>

namespace Olvex {

// A string the parser hands on: its bytes and their number. It is
// NUL-terminated for the length of the call it is handed to (one in the
// parser's buffer by overwriting its delimiter), so that a receiver of C
// strings passes data on as it is.
struct TextSpan {
    const char* data;
    std::size_t length;
};

// Hands the length bytes at data to call, NUL-terminated by overwriting the
// byte after them (a delimiter, or a string's own terminator) for the length
// of the call.
template <class Call> [[gnu::always_inline]] inline void CallTerminated(char* data, std::size_t length, Call call)
{
    char* const end = data + length;
    const char delimiter = *end;
    *end = '\0';
    try {
        call(TextSpan{data, length});
    } catch (...) {
        *end = delimiter;
        throw;
    }
    *end = delimiter;
}

// What the parser hands its events to, each string with its length, so that
// nothing is measured again. The readers receive the events (the push reader
// forwards them to its handlers, the pull reader keeps them); a parser made
// for a single handler gets a HandlerSink.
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

// Hands the events to one handler of C strings.
class HandlerSink : public EventSink {
public:
    explicit HandlerSink(UTF8EventHandler* handler) : handler(handler) { }
    void StartElement(TextSpan name) override { handler->StartElement(name.data); }
    void Attribute(TextSpan name, TextSpan value) override { handler->Attribute(name.data, value.data); }
    void Characters(TextSpan text) override { handler->Characters(text.data); }
    void Comment(TextSpan text) override { handler->Comment(text.data); }
    void StartPrefixMapping(TextSpan prefix, TextSpan uri) override
    {
        handler->StartPrefixMapping(prefix.data, uri.data);
    }
    void EndPrefixMapping(TextSpan prefix) override { handler->EndPrefixMapping(prefix.data); }
    void EndElement(TextSpan name) override { handler->EndElement(name.data); }
    void ProcessingInstruction(TextSpan target, TextSpan data) override
    {
        handler->ProcessingInstruction(target.data, data.data);
    }
    void SkippedEntity(TextSpan name) override { handler->SkippedEntity(name.data); }
    void DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId, TextSpan internalSubset) override
    {
        handler->DocumentType(name.data, publicId.data, systemId.data, internalSubset.data);
    }

private:
    QelBase::SmartPtrI<UTF8EventHandler> handler;
};

} // namespace Olvex
