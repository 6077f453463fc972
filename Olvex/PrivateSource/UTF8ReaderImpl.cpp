#include "Olvex/PrivateSource/UTF8ReaderImpl.h"

#include "Olvex/Encodings.h"
#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/FileSourceImpl.h"
#include "Olvex/PrivateSource/MemorySourceImpl.h"
#include "Olvex/PrivateSource/SkippingSource.h"
#include "Olvex/PrivateSource/XMLParser.h"
#include "Qel/QelDataType.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace Olvex {

namespace {

// The reader's read size: one Binary of this many bytes serves a whole parse;
// the parser takes the input in chunks of at most this size.
constexpr unsigned long sReadChunkSize = 64000;
// A file source's read size.
constexpr unsigned long sFileReadSize = 4 * sReadChunkSize;

// The length of a string, looking at no more than maximum characters.
std::size_t LengthUpTo(const char* text, std::size_t maximum) { return strnlen(text, maximum); }
std::size_t LengthUpTo(const wchar_t* text, std::size_t maximum) { return wcsnlen(text, maximum); }

void RequireText(const void* text)
{
    if (!text)
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Olvex::UTF8ReaderImpl::Parse(): Null string.");
}

} // namespace

QelBase::ReturnPtrI<UTF8Reader> CreateUTF8Reader() { return QelBase::ReturnPtrI<UTF8Reader>(new UTF8ReaderImpl); }

UTF8ReaderImpl::UTF8ReaderImpl()
    : skipIgnorableWhitespace(true), allowMultipleDocumentElements(false), requireWellFormedness(false),
      textPieceSize(0), maximumTokenSize(0), maximumDepth(0), allowDocumentTypeDeclaration(false),
      normalizeLineEnds(false), normalizeAttributeValues(false), processNamespaces(false), applyDeclaredEncoding(false),
      handlerStack(1), activeParser(nullptr), location()
{
}

UTF8ReaderImpl::~UTF8ReaderImpl()
{
    attributeHandler = nullptr;
    handlerStack.clear();
}

void UTF8ReaderImpl::SkipIgnorableWhitespace(bool skip) { skipIgnorableWhitespace = skip; }

void UTF8ReaderImpl::AllowMultipleDocumentElements(bool allow) { allowMultipleDocumentElements = allow; }

void UTF8ReaderImpl::RequireWellFormedness(bool require) { requireWellFormedness = require; }

void UTF8ReaderImpl::SetTextPieceSize(unsigned long bytes) { textPieceSize = bytes; }

void UTF8ReaderImpl::SetMaximumTokenSize(unsigned long bytes) { maximumTokenSize = bytes; }

void UTF8ReaderImpl::SetMaximumDepth(unsigned long depth) { maximumDepth = depth; }

void UTF8ReaderImpl::AllowDocumentTypeDeclaration(bool allow) { allowDocumentTypeDeclaration = allow; }

void UTF8ReaderImpl::NormalizeLineEnds(bool normalize) { normalizeLineEnds = normalize; }

void UTF8ReaderImpl::NormalizeAttributeValues(bool normalize) { normalizeAttributeValues = normalize; }

void UTF8ReaderImpl::ProcessNamespaces(bool process) { processNamespaces = process; }

void UTF8ReaderImpl::ApplyDeclaredEncoding(bool apply) { applyDeclaredEncoding = apply; }

void UTF8ReaderImpl::SetDecoderFactory(DecoderFactory* factory)
{
    if (decoderFactory.Get() != factory)
        decoderFactory = factory;
}

template <class Feed>
void UTF8ReaderImpl::RunParse(const char* encoding, unsigned long startOffset, bool checkDeclaredEncoding, Feed feed)
{
    const std::size_t depth = handlerStack.size();
    XMLParser* const enclosingParser = activeParser;
    location = Location{1, 1, startOffset};
    XMLParser parser(static_cast<UTF8EventHandler*>(this), encoding, skipIgnorableWhitespace,
                     allowMultipleDocumentElements);
    parser.SetStartOffset(startOffset);
    parser.RequireWellFormedness(requireWellFormedness);
    parser.CheckDeclaredEncoding(checkDeclaredEncoding);
    parser.ApplyDeclaredEncoding(applyDeclaredEncoding, decoderFactory.Get());
    parser.SetTextPieceSize(textPieceSize);
    parser.SetMaximumTokenSize(maximumTokenSize);
    parser.SetMaximumDepth(maximumDepth);
    parser.AllowDocumentType(allowDocumentTypeDeclaration);
    parser.NormalizeLineEnds(normalizeLineEnds);
    parser.NormalizeAttributeValues(normalizeAttributeValues);
    parser.ProcessNamespaces(processNamespaces);
    activeParser = &parser;
    try {
        feed(parser);
    } catch (...) {
        location = parser.GetLocation();
        activeParser = enclosingParser;
        // The parser still holds its reference to this reader here, so the
        // stack can be trimmed even if a callback dropped the last other one.
        if (handlerStack.size() > depth)
            handlerStack.resize(depth);
        throw;
    }
    location = parser.GetLocation();
    activeParser = enclosingParser;
}

void UTF8ReaderImpl::Parse(Source& source)
{
    auto* skipping = dynamic_cast<SkippingSource*>(&source);
    const unsigned long skipped = skipping ? skipping->GetSkippedLength() : 0;
    MemorySourceImpl* memory = skipping ? skipping->GetMemorySource() : nullptr;
    const char* encoding = source.GetEncoding();
    // A byte-order mark, or detection, read the encoding off the bytes; a
    // source that names it without a mark brings outside information.
    RunParse(encoding, skipped, !encoding || skipped > 0, [&source, memory](XMLParser& parser) {
        // Bytes in memory go to the parser where they lie, in the chunks
        // that reading them into a buffer would give.
        if (memory) {
            for (;;) {
                unsigned long count;
                const void* bytes = memory->ReadInPlace(sReadChunkSize, count);
                parser.ParseChunk(bytes, count, count == 0);
                if (count == 0)
                    return;
            }
        }
        // A file is read in larger blocks, which spares system calls, and
        // parsed in chunks of the usual size, which stay in the cache.
        const unsigned long readSize = dynamic_cast<const FileSourceImpl*>(&source) ? sFileReadSize : sReadChunkSize;
        const QelBase::StrongPtr<QelDataType::Binary> chunk(QelDataType::CreateBinary(readSize, nullptr));
        for (;;) {
            source.ReadBytes(*chunk);
            if (chunk->GetSize() == 0) {
                parser.ParseChunk(chunk->GetData(), 0, true);
                return;
            }
            const auto* data = static_cast<const char*>(chunk->GetData());
            for (unsigned long offset = 0; offset < chunk->GetSize(); offset += sReadChunkSize)
                parser.ParseChunk(data + offset, std::min(sReadChunkSize, chunk->GetSize() - offset), false);
        }
    });
}

// Strings go to the parser in slices the size of a source's chunks: the text
// the parser works on then stays in the processor's cache, where one chunk of
// the whole string would be copied and read back from memory. How the input
// is cut changes neither events nor errors.
template <class Character>
void UTF8ReaderImpl::ParseInSlices(const Character* text, const char* encoding, bool checkDeclaredEncoding)
{
    RunParse(encoding, 0, checkDeclaredEncoding, [text](XMLParser& parser) {
        constexpr std::size_t sliceLength = sReadChunkSize / sizeof(Character);
        for (const Character* slice = text;;) {
            const std::size_t length = LengthUpTo(slice, sliceLength);
            parser.ParseChunk(slice, length * sizeof(Character), length < sliceLength);
            if (length < sliceLength)
                return;
            slice += length;
        }
    });
}

void UTF8ReaderImpl::Parse(const char* text)
{
    RequireText(text);
    ParseInSlices(text, ENCODING_UTF8, true);
}

void UTF8ReaderImpl::Parse(const wchar_t* text)
{
    RequireText(text);
    // The characters go to the parser as they lie in memory; the buffer takes
    // the byte order from the first one.
    const char* encoding = sizeof(wchar_t) == 2 ? ENCODING_UTF16 : ENCODING_UTF32;
    ParseInSlices(text, encoding, false);
}

Location UTF8ReaderImpl::GetLocation() const { return activeParser ? activeParser->GetLocation() : location; }

void UTF8ReaderImpl::SetEventHandler(UTF8EventHandler* handler)
{
    HandlerPtr& top = handlerStack.back();
    if (top.Get() != handler)
        top = handler;
}

void UTF8ReaderImpl::StartElement(const char* name)
{
    handlerStack.push_back(handlerStack.back());
    UTF8EventHandler* handler = handlerStack.back().Get();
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
    if (UTF8EventHandler* handler = handlerStack.back().Get())
        handler->Characters(text);
}

void UTF8ReaderImpl::Comment(const char* text)
{
    if (UTF8EventHandler* handler = handlerStack.back().Get())
        handler->Comment(text);
}

void UTF8ReaderImpl::ProcessingInstruction(const char* target, const char* data)
{
    if (UTF8EventHandler* handler = handlerStack.back().Get())
        handler->ProcessingInstruction(target, data);
}

void UTF8ReaderImpl::DocumentType(const char* name, const char* publicId, const char* systemId,
                                  const char* internalSubset)
{
    if (UTF8EventHandler* handler = handlerStack.back().Get())
        handler->DocumentType(name, publicId, systemId, internalSubset);
}

// A declaration goes to the handler that is to receive its element's
// StartElement, and the end of its scope to the one that received its
// EndElement.
void UTF8ReaderImpl::StartPrefixMapping(const char* prefix, const char* uri)
{
    if (UTF8EventHandler* handler = handlerStack.back().Get())
        handler->StartPrefixMapping(prefix, uri);
}

void UTF8ReaderImpl::EndPrefixMapping(const char* prefix)
{
    if (UTF8EventHandler* handler = handlerStack.back().Get())
        handler->EndPrefixMapping(prefix);
}

void UTF8ReaderImpl::EndElement(const char* name)
{
    handlerStack.pop_back();
    if (UTF8EventHandler* handler = handlerStack.back().Get())
        handler->EndElement(name);
}

} // namespace Olvex
