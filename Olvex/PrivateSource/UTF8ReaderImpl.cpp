/*
 * Parses a Source or a narrow or wide string by running a fresh XMLParser over a ChunkFeed, and
 * acts as that parser's EventSink. Each event goes to the handler on top of handlerStack, or to
 * attributeHandler for attributes, as C strings or as string views depending on the handler's
 * kind. StartElement pushes a level that copies its parent's handler, and EndElement pops it
 * before delivering, so a handler installed during StartElement receives only that element's
 * content. GetLocation reads the running parser while there is one, and otherwise the position
 * saved when the last parse ended.
 */
#include "Olvex/PrivateSource/UTF8ReaderImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/ChunkFeed.h"
#include "Olvex/PrivateSource/XMLParser.h"

namespace Olvex {

namespace {

void RequireText(const void* text)
{
    // Shared by both string overloads; the message names Parse because it is only called from
    // there.
    if (!text)
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Olvex::UTF8ReaderImpl::Parse(): Null string.");
}

} // namespace

QelBase::ReturnPtrI<UTF8Reader> CreateUTF8Reader() { return QelBase::ReturnPtrI<UTF8Reader>(new UTF8ReaderImpl); }

UTF8ReaderImpl::UTF8ReaderImpl() : activeParser(nullptr), location() { }

UTF8ReaderImpl::~UTF8ReaderImpl() = default;

// A parse that fails leaves the handler stack as deep as it found it, so the
// next document starts at the caller's level and repeated failures cannot
// grow the stack.
void UTF8ReaderImpl::RunParse(ChunkFeed& feed)
{
    const std::size_t depth = handlerStack.Depth();
    // A callback may drop the last other reference to this reader.
    const QelBase::SmartPtrI<UTF8Reader> self(this);
    // Saving the enclosing parser lets a callback parse again on this reader: the nested run makes
    // the outer parser active again when it ends or throws, so GetLocation keeps following the
    // outer document.
    XMLParser* const enclosingParser = activeParser;
    location = Location{1, 1, feed.GetStartOffset()};
    XMLParser parser(static_cast<EventSink*>(this), feed.GetEncoding(), settings.skipIgnorableWhitespace,
                     settings.allowMultipleDocumentElements);
    settings.Configure(parser, feed.GetStartOffset(), feed.IsEncodingFromBytes());
    activeParser = &parser;
    try {
        for (;;) {
            // The final chunk still reaches the parser before the loop stops, so the parser can
            // report an unfinished document.
            const ChunkFeed::Chunk chunk = feed.Next();
            parser.ParseChunk(chunk.data, chunk.length, chunk.final);
            if (chunk.final)
                break;
        }
    } catch (...) {
        // The parser is a local, so activeParser must stop pointing at it before it is destroyed.
        // Saving its location first lets GetLocation report where a failed parse stopped.
        location = parser.GetLocation();
        activeParser = enclosingParser;
        handlerStack.Trim(depth);
        throw;
    }
    location = parser.GetLocation();
    activeParser = enclosingParser;
}

void UTF8ReaderImpl::Parse(Source& source)
{
    ChunkFeed feed;
    feed.Open(source);
    RunParse(feed);
}

void UTF8ReaderImpl::Parse(const char* text)
{
    RequireText(text);
    ChunkFeed feed;
    feed.Open(text);
    RunParse(feed);
}

void UTF8ReaderImpl::Parse(const wchar_t* text)
{
    RequireText(text);
    ChunkFeed feed;
    feed.Open(text);
    RunParse(feed);
}

// While a parse runs, the answer is live; afterwards it is the copy RunParse stored.
Location UTF8ReaderImpl::GetLocation() const { return activeParser ? activeParser->GetLocation() : location; }

// Only the top level changes. Inside a callback that is the current element's level; outside a
// parse it is the base entry, which every document starts from.
void UTF8ReaderImpl::SetEventHandler(UTF8EventHandler* handler) { handlerStack.Replace(Handler(handler)); }

void UTF8ReaderImpl::SetViewEventHandler(UTF8ViewEventHandler* handler) { handlerStack.Replace(Handler(handler)); }

// The new handler is referenced before the old one is released, which may
// hold the last reference to it.
void UTF8ReaderImpl::HandlerStack::Replace(Handler handler)
{
    Handler& top = entries.back();
    if (top == handler)
        return;
    // Example: top and below both hold A, so the top holds no reference. Replacing it with B adds
    // a reference to B because B differs from below, and A is not released because it equals
    // below.
    const Handler below = Below();
    if (IsReferenced(handler, below))
        handler.AddRef();
    const Handler replaced = top;
    top = handler;
    if (IsReferenced(replaced, below))
        replaced.Release();
}

namespace {

std::string_view View(TextSpan span) { return std::string_view(span.data, span.length); }

} // namespace

// The strings arrive NUL-terminated for the call, so a handler of C strings,
// the usual kind and tested first, takes them as they are.
void UTF8ReaderImpl::StartElement(TextSpan name)
{
    handlerStack.Push();
    const Handler& handler = handlerStack.Top();
    // Changing the holder only when the handler differs avoids an AddRef and a Release on every
    // element.
    if (attributeHandler.Get() != handler)
        attributeHandler.Set(handler);
    // A null strings handler means no handler is set, and the event is dropped.
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->StartElement(name.data);
    } else {
        handler.Views()->StartElement(View(name));
    }
}

void UTF8ReaderImpl::Attribute(TextSpan name, TextSpan value)
{
    // Attributes use attributeHandler, not Top, because StartElement may already have replaced the
    // top level's handler for the element's content.
    const Handler& handler = attributeHandler.Get();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->Attribute(name.data, value.data);
    } else {
        handler.Views()->Attribute(View(name), View(value));
    }
}

void UTF8ReaderImpl::Characters(TextSpan text)
{
    const Handler& handler = handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->Characters(text.data);
    } else {
        handler.Views()->Characters(View(text));
    }
}

void UTF8ReaderImpl::Comment(TextSpan text)
{
    const Handler& handler = handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->Comment(text.data);
    } else {
        handler.Views()->Comment(View(text));
    }
}

void UTF8ReaderImpl::ProcessingInstruction(TextSpan target, TextSpan data)
{
    const Handler& handler = handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->ProcessingInstruction(target.data, data.data);
    } else {
        handler.Views()->ProcessingInstruction(View(target), View(data));
    }
}

// One in an attribute value goes where that attribute goes.
void UTF8ReaderImpl::SkippedEntity(TextSpan name)
{
    // A skipped entity inside a started tag belongs to an attribute value, so it follows the
    // attributes rather than the content handler.
    const Handler& handler
        = activeParser && activeParser->IsSkippingInStartedTag() ? attributeHandler.Get() : handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->SkippedEntity(name.data);
    } else {
        handler.Views()->SkippedEntity(View(name));
    }
}

void UTF8ReaderImpl::DocumentType(TextSpan name, TextSpan publicId, TextSpan systemId, TextSpan internalSubset)
{
    const Handler& handler = handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->DocumentType(name.data, publicId.data, systemId.data, internalSubset.data);
    } else {
        handler.Views()->DocumentType(View(name), View(publicId), View(systemId), View(internalSubset));
    }
}

// A declaration goes to the handler that is to receive its element's
// StartElement, and the end of its scope to the one that received its
// EndElement.
void UTF8ReaderImpl::StartPrefixMapping(TextSpan prefix, TextSpan uri)
{
    const Handler& handler = handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->StartPrefixMapping(prefix.data, uri.data);
    } else {
        handler.Views()->StartPrefixMapping(View(prefix), View(uri));
    }
}

void UTF8ReaderImpl::EndPrefixMapping(TextSpan prefix)
{
    const Handler& handler = handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->EndPrefixMapping(prefix.data);
    } else {
        handler.Views()->EndPrefixMapping(View(prefix));
    }
}

void UTF8ReaderImpl::EndElement(TextSpan name)
{
    // Popping first delivers EndElement to the parent's level, whose handler is the one that
    // received this element's StartElement.
    handlerStack.Pop();
    const Handler& handler = handlerStack.Top();
    if (!handler.HasViews()) {
        if (UTF8EventHandler* strings = handler.Strings())
            strings->EndElement(name.data);
    } else {
        handler.Views()->EndElement(View(name));
    }
}

} // namespace Olvex
