#include "Olvex/PrivateSource/UTF8ReaderImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/ChunkFeed.h"
#include "Olvex/PrivateSource/XMLParser.h"

namespace Olvex {

namespace {

void RequireText(const void* text)
{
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
    XMLParser* const enclosingParser = activeParser;
    location = Location{1, 1, feed.GetStartOffset()};
    XMLParser parser(static_cast<UTF8EventHandler*>(this), feed.GetEncoding(), settings.skipIgnorableWhitespace,
                     settings.allowMultipleDocumentElements);
    settings.Configure(parser, feed.GetStartOffset(), feed.IsEncodingFromBytes());
    activeParser = &parser;
    try {
        for (;;) {
            const ChunkFeed::Chunk chunk = feed.Next();
            parser.ParseChunk(chunk.data, chunk.length, chunk.final);
            if (chunk.final)
                break;
        }
    } catch (...) {
        location = parser.GetLocation();
        activeParser = enclosingParser;
        // The parser still holds its reference to this reader here, so the
        // stack can be trimmed even if a callback dropped the last other one.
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

Location UTF8ReaderImpl::GetLocation() const { return activeParser ? activeParser->GetLocation() : location; }

void UTF8ReaderImpl::SetEventHandler(UTF8EventHandler* handler) { handlerStack.Replace(handler); }

// The new handler is referenced before the old one is released, which may
// hold the last reference to it.
void UTF8ReaderImpl::HandlerStack::Replace(UTF8EventHandler* handler)
{
    UTF8EventHandler*& top = entries.back();
    if (top == handler)
        return;
    UTF8EventHandler* const below = Below();
    if (IsReferenced(handler, below))
        handler->AddRef();
    UTF8EventHandler* const replaced = top;
    top = handler;
    if (IsReferenced(replaced, below))
        replaced->Release();
}

void UTF8ReaderImpl::StartElement(const char* name)
{
    handlerStack.Push();
    UTF8EventHandler* handler = handlerStack.Top();
    if (attributeHandler.Get() != handler)
        attributeHandler = handler;
    if (handler)
        handler->StartElement(name);
}

void UTF8ReaderImpl::Attribute(const char* name, const char* value)
{
    if (UTF8EventHandler* handler = attributeHandler.Get())
        handler->Attribute(name, value);
}

void UTF8ReaderImpl::Characters(const char* text)
{
    if (UTF8EventHandler* handler = handlerStack.Top())
        handler->Characters(text);
}

void UTF8ReaderImpl::Comment(const char* text)
{
    if (UTF8EventHandler* handler = handlerStack.Top())
        handler->Comment(text);
}

void UTF8ReaderImpl::ProcessingInstruction(const char* target, const char* data)
{
    if (UTF8EventHandler* handler = handlerStack.Top())
        handler->ProcessingInstruction(target, data);
}

// One in an attribute value goes where that attribute goes.
void UTF8ReaderImpl::SkippedEntity(const char* name)
{
    UTF8EventHandler* const handler
        = activeParser && activeParser->IsSkippingInStartedTag() ? attributeHandler.Get() : handlerStack.Top();
    if (handler)
        handler->SkippedEntity(name);
}

void UTF8ReaderImpl::DocumentType(const char* name, const char* publicId, const char* systemId,
                                  const char* internalSubset)
{
    if (UTF8EventHandler* handler = handlerStack.Top())
        handler->DocumentType(name, publicId, systemId, internalSubset);
}

// A declaration goes to the handler that is to receive its element's
// StartElement, and the end of its scope to the one that received its
// EndElement.
void UTF8ReaderImpl::StartPrefixMapping(const char* prefix, const char* uri)
{
    if (UTF8EventHandler* handler = handlerStack.Top())
        handler->StartPrefixMapping(prefix, uri);
}

void UTF8ReaderImpl::EndPrefixMapping(const char* prefix)
{
    if (UTF8EventHandler* handler = handlerStack.Top())
        handler->EndPrefixMapping(prefix);
}

void UTF8ReaderImpl::EndElement(const char* name)
{
    handlerStack.Pop();
    if (UTF8EventHandler* handler = handlerStack.Top())
        handler->EndElement(name);
}

} // namespace Olvex
