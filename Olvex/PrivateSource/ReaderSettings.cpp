/*
 * Gives a new parser the options that a ReaderSettings keeps between documents, one setter each.
 * The start offset and whether to check the declared encoding depend on each document's feed, so
 * they come from the caller rather than from the settings.
 */
#include "Olvex/PrivateSource/ReaderSettings.h"

#include "Olvex/PrivateSource/XMLParser.h"

namespace Olvex {

void ReaderSettings::Configure(XMLParser& parser, unsigned long startOffset, bool checkDeclaredEncoding) const
{
    parser.SetStartOffset(startOffset);
    parser.RequireWellFormedness(requireWellFormedness);
    parser.CheckDeclaredEncoding(checkDeclaredEncoding);
    // The factory goes over as the raw pointer the settings hold.
    parser.ApplyDeclaredEncoding(applyDeclaredEncoding, decoderFactory.Get());
    parser.SetTextPieceSize(textPieceSize);
    parser.SetMaximumTokenSize(maximumTokenSize);
    parser.SetMaximumDepth(maximumDepth);
    parser.AllowDocumentType(allowDocumentTypeDeclaration);
    parser.NormalizeLineEnds(normalizeLineEnds);
    parser.NormalizeAttributeValues(normalizeAttributeValues);
    parser.ProcessNamespaces(processNamespaces);
    parser.SetEntityResolver(entityResolver.Get());
}

} // namespace Olvex
