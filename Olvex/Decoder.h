#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// Decoders that a caller gives a reader for encodings it does not build in.

namespace Olvex {

/// Turns the bytes of one encoding into Unicode characters, a chunk of input
/// at a time, for a reader that applies the encoding a document declares
/// (Reader::ApplyDeclaredEncoding). Implement it, mixing in
/// QelSynch::ReferenceCountedImpl<unsigned int>. One decoder reads one
/// document, so it may keep a state (the shift state of ISO-2022-JP) from
/// one call to the next.
class OLVEX_API Decoder : public virtual QelBase::ReferenceCounted {
public:
    ~Decoder() override { }
    /// Decodes characters from the start of bytes, as many as fit.
    /// \param bytes The input not decoded yet: what an earlier call left
    /// (the start of a character) followed by the bytes received since.
    /// \param length The number of bytes at bytes; never 0.
    /// \param characters Where to write the characters' code points.
    /// \param lengths Where to write, for each character, how many input
    /// bytes it took (at least 1; a shift sequence before a character counts
    /// with it). Locations count input bytes through these.
    /// \param capacity The room at characters and at lengths; never 0.
    /// \param consumed Set to the number of bytes decoded. Bytes consumed
    /// beyond the characters' lengths (a shift sequence at the end) count
    /// with the next character.
    /// \param count Set to the number of characters written.
    /// \return False when decoding stopped at bytes + consumed because the
    /// encoding does not define the bytes there: the reader then throws
    /// "Invalid byte for the declared encoding." once it has read the text
    /// before them. True otherwise: the room ran out, or the input did, and
    /// the bytes not consumed begin a character that later bytes complete
    /// (left at the end of the input, they are invalid too).
    virtual bool Decode(const char* bytes, unsigned long length, unsigned int* characters, unsigned char* lengths,
                        unsigned long capacity, unsigned long& consumed, unsigned long& count)
        = 0;
};

/// Gives a reader a decoder by the encoding name a document declares, for
/// names the reader does not know itself (Reader::SetDecoderFactory).
/// Implement it, mixing in QelSynch::ReferenceCountedImpl<unsigned int>.
class OLVEX_API DecoderFactory : public virtual QelBase::ReferenceCounted {
public:
    ~DecoderFactory() override { }
    /// A new decoder, at the start of a document, for the encoding named.
    /// \param name The name as declared, in its case; NUL-terminated.
    /// \return The decoder, or null when the name is not known either: the
    /// reader then throws "Unsupported encoding 'NAME'.".
    virtual QelBase::ReturnPtrI<Decoder> CreateDecoder(const char* name) = 0;
};

} // namespace Olvex
