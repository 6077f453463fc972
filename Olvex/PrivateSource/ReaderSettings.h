#pragma once

#include "Olvex/Decoder.h"
#include "Olvex/ReaderOptions.h"
#include "Qel/QelBase.h"

namespace Olvex {

class XMLParser;

// The options a reader takes, kept between documents and given to the parser
// of each one; the push and the pull reader share them.
struct ReaderSettings {
    bool skipIgnorableWhitespace = true;
    bool allowMultipleDocumentElements = false;
    bool requireWellFormedness = false;
    unsigned long textPieceSize = 0;
    unsigned long maximumTokenSize = 0;
    unsigned long maximumDepth = 0;
    bool allowDocumentTypeDeclaration = false;
    bool normalizeLineEnds = false;
    bool normalizeAttributeValues = false;
    bool processNamespaces = false;
    bool applyDeclaredEncoding = false;
    QelBase::SmartPtrI<DecoderFactory> decoderFactory;
    QelBase::SmartPtrI<EntityResolver> entityResolver;

    void SetDecoderFactory(DecoderFactory* factory)
    {
        if (decoderFactory.Get() != factory)
            decoderFactory = factory;
    }
    // Sets a new parser's options. checkDeclaredEncoding: whether the
    // encoding came from the bytes, so that a strict parse compares the
    // declared one with it.
    void Configure(XMLParser& parser, unsigned long startOffset, bool checkDeclaredEncoding) const;
};

// The options of a reader kept in its settings, for the push and the pull
// reader alike.
class ReaderOptionsImpl : public virtual ReaderOptions {
public:
    void SkipIgnorableWhitespace(bool skip) override { settings.skipIgnorableWhitespace = skip; }
    void AllowMultipleDocumentElements(bool allow) override { settings.allowMultipleDocumentElements = allow; }
    void RequireWellFormedness(bool require) override { settings.requireWellFormedness = require; }
    void SetTextPieceSize(unsigned long bytes) override { settings.textPieceSize = bytes; }
    void SetMaximumTokenSize(unsigned long bytes) override { settings.maximumTokenSize = bytes; }
    void SetMaximumDepth(unsigned long depth) override { settings.maximumDepth = depth; }
    void AllowDocumentTypeDeclaration(bool allow) override { settings.allowDocumentTypeDeclaration = allow; }
    void NormalizeLineEnds(bool normalize) override { settings.normalizeLineEnds = normalize; }
    void NormalizeAttributeValues(bool normalize) override { settings.normalizeAttributeValues = normalize; }
    void ProcessNamespaces(bool process) override { settings.processNamespaces = process; }
    void ApplyDeclaredEncoding(bool apply) override { settings.applyDeclaredEncoding = apply; }
    void SetDecoderFactory(DecoderFactory* factory) override { settings.SetDecoderFactory(factory); }
    void SetEntityResolver(EntityResolver* resolver) override
    {
        if (settings.entityResolver.Get() != resolver)
            settings.entityResolver = resolver;
    }
    void SetConformingOptions() override
    {
        settings.requireWellFormedness = true;
        settings.allowDocumentTypeDeclaration = true;
        settings.normalizeLineEnds = true;
        settings.normalizeAttributeValues = true;
        settings.applyDeclaredEncoding = true;
        settings.processNamespaces = true;
        settings.skipIgnorableWhitespace = false;
    }

protected:
    ReaderSettings settings;
};

} // namespace Olvex
