#pragma once

#include "Olvex/Decoder.h"
#include "Olvex/PrivateSource/CallerDecoder.h"
#include "Olvex/PrivateSource/EncodingTables.h"
#include "Olvex/PrivateSource/WideDecoder.h"
#include "Olvex/PrivateSource/XMLCharacters.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Olvex {

class LocationCounter;

// The intake of raw input into the parser's decoded text: the choice of the
// encoding (detected from the first bytes, or the one the XML declaration
// names, for which the raw bytes wait), and the decoding of each chunk in
// it: UTF-8 appended as it is or checked, UTF-16 and UTF-32 through the
// WideDecoder, single-byte encodings through their tables, and other
// declared encodings through a caller's decoder. It tells the location
// counter how many input bytes a decoded character stands for.
//
// Bytes that cannot be decoded yet (a character cut by the chunk's end, the
// undecided start of the input) wait here for the next chunk. A fault in
// the input stops decoding: the text before it is kept, and the fault is
// held back, with the bytes from it on, until the parser has read that far
// (RaiseDeferredError), so that how the input was split into chunks changes
// neither the events before the error nor the error itself.
class EncodingIntake {
public:
    // Decoded text is appended to text; both are borrowed while the intake
    // lives.
    EncodingIntake(std::string& text, LocationCounter& counter);
    EncodingIntake(const EncodingIntake&) = delete;
    EncodingIntake& operator=(const EncodingIntake&) = delete;

    // Decodes one chunk (see XMLBuffer::AppendChunk) onto the text.
    void Append(const char* data, unsigned long length, bool final) { (this->*appendChunk)(data, length, final); }

    void SetEncoding(const char* encoding);
    // The decided encoding; null while it is being detected.
    const char* GetEncoding() const;
    bool AwaitsDeclaration() const { return appendChunk == &EncodingIntake::AppendChunk_Declaration; }

    // See the XMLBuffer operations of the same names.
    void RequireWellFormedness(bool require) { requireWellFormedness = require; }
    void ApplyDeclaredEncoding(bool apply, DecoderFactory* decoders)
    {
        applyDeclaredEncoding = apply;
        decoderFactory = decoders;
    }
    bool ReadsDeclaredEncoding() const { return detectedEncoding != nullptr; }
    void RaiseDeferredError() const;
    void RaiseIncompleteCharacter() const;

    // Input bytes received and not decoded yet.
    std::size_t WaitingBytes() const { return pendingBytes.size(); }
    // The bytes held beside the text.
    std::size_t HeldBytes() const { return pendingBytes.capacity() + wide.HeldBytes() + callerDecoder.HeldBytes(); }

    // For a run of text that goes on over chunks straight from the input,
    // which only plain UTF-8 allows: whether the input is UTF-8, whether it
    // is checked, and whether a fault stopped it.
    bool ReadsUTF8() const { return appendChunk == &EncodingIntake::AppendChunk_UTF8; }
    bool ChecksText() const { return requireWellFormedness; }
    bool HoldsFault() const { return heldBackFault != nullptr; }

    // A UTF-8 sequence that the last chunk cut, completed: its bytes and
    // code point, or a length of 0 when they are no sequence (incomplete:
    // more bytes could still make one); taken of them come from the chunk.
    struct CompletedSequence {
        char bytes[4];
        std::size_t length;
        std::size_t taken;
        unsigned int codePoint;
        bool incomplete;
    };
    // The sequence that the last chunk cut, completed from the front of data,
    // for the run to take: data then starts after it, and nothing waits. A
    // length of 0 when none was cut. Returns false, changing nothing, when
    // anything but a character completes it, which Append refuses or holds.
    bool TakeCutCharacter(const char*& data, unsigned long& length, CompletedSequence& sequence);
    // [from, end), the start of a sequence that the chunk cut, waits for the
    // next chunk.
    void HoldCutSequence(const char* from, const char* end) { pendingBytes.assign(from, end); }
    // [p, end) checked up to check's stop: what passed joins the text, and a
    // fault at the stop waits behind it.
    void AppendChecked(const char* p, const XMLCharacters::TextCheck& check, const char* end);

private:
    using Intake = void (EncodingIntake::*)(const char*, unsigned long, bool);

    CompletedSequence CompletePendingSequence(const char* data, unsigned long length) const;
    void AppendCheckedUTF8(const char* data, unsigned long length);
    void CheckDecodedText(std::size_t from);
    void HoldBackFault(const wchar_t* message, const char* from, const char* end);

    void AppendChunk_Unknown(const char* data, unsigned long length, bool final);
    void AppendChunk_UTF8(const char* data, unsigned long length, bool final);
    void AppendChunk_UTF16(const char* data, unsigned long length, bool final);
    void AppendChunk_UTF16LE(const char* data, unsigned long length, bool final);
    void AppendChunk_UTF16BE(const char* data, unsigned long length, bool final);
    void AppendChunk_UTF32(const char* data, unsigned long length, bool final);
    void AppendChunk_UTF32LE(const char* data, unsigned long length, bool final);
    void AppendChunk_UTF32BE(const char* data, unsigned long length, bool final);
    void AppendChunk_Declaration(const char* data, unsigned long length, bool final);
    void AppendChunk_SingleByte(const char* data, unsigned long length, bool final);
    void AppendChunk_Decoder(const char* data, unsigned long length, bool final);
    void UseDeclaredEncoding(const std::string& name);
    void AppendWide(WideDecoder::Form form, const char* data, unsigned long length);
    void Detect(const char* data, unsigned long length, bool final, std::size_t needed,
                const char* (*classify)(unsigned pattern), const wchar_t* function);

    std::string& text;
    LocationCounter& counter;
    Intake appendChunk;
    std::vector<char> pendingBytes;
    bool requireWellFormedness;
    // The message of a fault in the text that stopped decoding, or null.
    const wchar_t* heldBackFault;

    bool applyDeclaredEncoding;
    DecoderFactory* decoderFactory;
    // While the declaration is read: what the first bytes showed.
    const char* detectedEncoding;
    const SingleByteEncoding* singleByte;
    WideDecoder wide;
    CallerDecoder callerDecoder;
};

} // namespace Olvex
