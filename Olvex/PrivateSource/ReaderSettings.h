#pragma once

#include "Olvex/Decoder.h"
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

} // namespace Olvex
