// The intake of every encoding: detection and the wait for the declared
// encoding, UTF-8 appended or checked, and the routing of UTF-16, UTF-32,
// single-byte encodings and caller's decoders to their decoders, with the
// faults held back until the parser reaches them.

#include "Olvex/PrivateSource/EncodingIntake.h"

#include "Olvex/Encodings.h"
#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/DeclaredEncoding.h"
#include "Olvex/PrivateSource/LocationCounter.h"
#include "Olvex/PrivateSource/SingleByteDecoder.h"
#include "Qel/QelBase.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Olvex {

namespace {

[[noreturn]] void ThrowError(const std::wstring& message)
{
    throw QelBase::ExceptionImpl<Olvex::Exception>(message.c_str());
}

const wchar_t sInvalidByte[] = L"Invalid byte for the declared encoding.";

} // namespace

EncodingIntake::EncodingIntake(std::string& text, LocationCounter& counter)
    : text(text), counter(counter), appendChunk(&EncodingIntake::AppendChunk_Unknown), requireWellFormedness(false),
      heldBackFault(nullptr), applyDeclaredEncoding(false), decoderFactory(nullptr), detectedEncoding(nullptr),
      singleByte(nullptr)
{
}

void EncodingIntake::SetEncoding(const char* encoding)
{
    const struct {
        const char* name;
        Intake intake;
        LocationCounter::InputUnits units;
    } table[] = {
        {ENCODING_UTF8, &EncodingIntake::AppendChunk_UTF8, LocationCounter::UTF8_BYTES},
        {ENCODING_UTF16, &EncodingIntake::AppendChunk_UTF16, LocationCounter::UTF16_UNITS},
        {ENCODING_UTF16LE, &EncodingIntake::AppendChunk_UTF16LE, LocationCounter::UTF16_UNITS},
        {ENCODING_UTF16BE, &EncodingIntake::AppendChunk_UTF16BE, LocationCounter::UTF16_UNITS},
        {ENCODING_UTF32, &EncodingIntake::AppendChunk_UTF32, LocationCounter::UTF32_UNITS},
        {ENCODING_UTF32BE, &EncodingIntake::AppendChunk_UTF32BE, LocationCounter::UTF32_UNITS},
        {ENCODING_UTF32LE, &EncodingIntake::AppendChunk_UTF32LE, LocationCounter::UTF32_UNITS},
    };
    for (const auto& entry : table) {
        if (std::strcmp(encoding, entry.name) == 0) {
            appendChunk = entry.intake;
            counter.SetInputUnits(entry.units);
            return;
        }
    }
    ThrowError(std::wstring(L"Unknown encoding '") + QelBase::ASCIIToWideChar(encoding, true).Get() + L"'.");
}

const char* EncodingIntake::GetEncoding() const
{
    if (appendChunk == &EncodingIntake::AppendChunk_UTF8)
        return ENCODING_UTF8;
    if (appendChunk == &EncodingIntake::AppendChunk_UTF16LE)
        return ENCODING_UTF16LE;
    if (appendChunk == &EncodingIntake::AppendChunk_UTF16BE)
        return ENCODING_UTF16BE;
    if (appendChunk == &EncodingIntake::AppendChunk_UTF32LE)
        return ENCODING_UTF32LE;
    if (appendChunk == &EncodingIntake::AppendChunk_UTF32BE)
        return ENCODING_UTF32BE;
    return nullptr;
}

void EncodingIntake::AppendChunk_UTF8(const char* data, unsigned long length, bool)
{
    if (requireWellFormedness)
        AppendCheckedUTF8(data, length);
    else
        text.append(data, length);
}

// A sequence cut by the end of the last chunk waits in pendingBytes and is
// completed from the front of this one before the rest is checked.
void EncodingIntake::AppendCheckedUTF8(const char* data, unsigned long length)
{
    if (heldBackFault)
        return;
    const char* p = data;
    const char* end = data + length;
    if (!pendingBytes.empty()) {
        const CompletedSequence sequence = CompletePendingSequence(data, length);
        if (sequence.length == 0) {
            if (sequence.incomplete)
                pendingBytes.insert(pendingBytes.end(), data, end);
            else
                HoldBackFault(L"Invalid UTF-8 sequence.", data, end);
            return;
        }
        if (!XMLCharacters::IsChar(sequence.codePoint)) {
            HoldBackFault(L"Invalid character.", data, end);
            return;
        }
        text.append(sequence.bytes, sequence.length);
        pendingBytes.clear();
        p += sequence.taken;
    }
    AppendChecked(p, XMLCharacters::CheckText(p, end), end);
}

// [p, end) checked up to check's stop: what passed joins the text, and a
// fault at the stop waits behind it.
void EncodingIntake::AppendChecked(const char* p, const XMLCharacters::TextCheck& check, const char* end)
{
    text.append(p, static_cast<std::size_t>(check.stop - p));
    switch (check.fault) {
    case XMLCharacters::NO_FAULT: break;
    case XMLCharacters::INCOMPLETE_UTF8: pendingBytes.assign(check.stop, end); break;
    case XMLCharacters::MALFORMED_UTF8: HoldBackFault(L"Invalid UTF-8 sequence.", check.stop, end); break;
    case XMLCharacters::NOT_A_CHAR: HoldBackFault(L"Invalid character.", check.stop, end); break;
    }
}

// Decoded UTF-16 and UTF-32 is well-formed UTF-8 but for the three-byte
// forms that unpaired surrogates (UTF-16) and surrogate values (UTF-32) are
// given, which the check finds along with every other character XML refuses.
void EncodingIntake::CheckDecodedText(std::size_t from)
{
    const char* begin = text.data() + from;
    const char* end = text.data() + text.size();
    const XMLCharacters::TextCheck check = XMLCharacters::CheckText(begin, end);
    if (check.fault == XMLCharacters::NO_FAULT)
        return;
    const auto kept = static_cast<std::size_t>(check.stop - text.data());
    HoldBackFault(L"Invalid character.", check.stop, end);
    text.resize(kept);
}

// What follows a fault is never parsed: the bytes wait in pendingBytes so
// that the input does not count as consumed.
void EncodingIntake::HoldBackFault(const wchar_t* message, const char* from, const char* end)
{
    heldBackFault = message;
    pendingBytes.assign(from, end);
}

// The pending bytes and the first of data, read as one sequence.
EncodingIntake::CompletedSequence EncodingIntake::CompletePendingSequence(const char* data, unsigned long length) const
{
    CompletedSequence sequence{};
    const std::size_t held = pendingBytes.size();
    const std::size_t taken = std::min<std::size_t>(sizeof sequence.bytes - held, length);
    std::memcpy(sequence.bytes, pendingBytes.data(), held);
    std::memcpy(sequence.bytes + held, data, taken);
    sequence.length = XMLCharacters::DecodeUTF8(sequence.bytes, sequence.bytes + held + taken, sequence.codePoint,
                                                sequence.incomplete);
    sequence.taken = sequence.length ? sequence.length - held : 0;
    return sequence;
}

bool EncodingIntake::TakeCutCharacter(const char*& data, unsigned long& length, CompletedSequence& sequence)
{
    if (pendingBytes.empty()) {
        sequence = CompletedSequence{};
        return true;
    }
    sequence = CompletePendingSequence(data, length);
    if (sequence.length == 0 || !XMLCharacters::IsChar(sequence.codePoint))
        return false;
    pendingBytes.clear();
    data += sequence.taken;
    length -= static_cast<unsigned long>(sequence.taken);
    return true;
}

// Detection: the pattern of zero bytes among the first units tells the
// encoding of a document that starts with a character below U+0080.
void EncodingIntake::Detect(const char* data, unsigned long length, bool final, std::size_t needed,
                            const char* (*classify)(unsigned pattern), const wchar_t* function)
{
    if (pendingBytes.size() + length < needed) {
        pendingBytes.insert(pendingBytes.end(), data, data + length);
        if (final)
            ThrowError(std::wstring(function) + L"(): Insufficient data for character encoding detection.");
        return;
    }
    unsigned pattern = 0;
    for (std::size_t i = 0; i < needed; ++i) {
        const char byte = i < pendingBytes.size() ? pendingBytes[i] : data[i - pendingBytes.size()];
        pattern |= (byte != 0 ? 1u : 0u) << i;
    }
    const char* encoding = classify(pattern);
    const bool readDeclaration = applyDeclaredEncoding && appendChunk == &EncodingIntake::AppendChunk_Unknown;
    if (!encoding) {
        // The undecidable bytes stay pending, so any later chunk fails the same way.
        pendingBytes.insert(pendingBytes.end(), data, data + length);
        ThrowError(std::wstring(function) + L"(): Cannot determine character encoding.");
    }
    SetEncoding(encoding);
    if (readDeclaration) {
        detectedEncoding = encoding;
        appendChunk = &EncodingIntake::AppendChunk_Declaration;
    }
    std::vector<char> held;
    held.swap(pendingBytes);
    if (!held.empty())
        (this->*appendChunk)(held.data(), held.size(), final);
    (this->*appendChunk)(data, length, final);
}

// Patterns: bit i is set when byte i is not zero. The error texts name the
// buffer's entry point, which is what callers see and may compare.
void EncodingIntake::AppendChunk_Unknown(const char* data, unsigned long length, bool final)
{
    Detect(
        data, length, final, 4,
        [](unsigned pattern) -> const char* {
            switch (pattern) {
            case 0b1111: return ENCODING_UTF8;
            case 0b0101: return ENCODING_UTF16LE;
            case 0b0001: return ENCODING_UTF32LE;
            case 0b1010: return ENCODING_UTF16BE;
            case 0b1000: return ENCODING_UTF32BE;
            default: return nullptr;
            }
        },
        L"Olvex::XMLBuffer::AppendChunk_Unknown");
}

void EncodingIntake::AppendChunk_UTF16(const char* data, unsigned long length, bool final)
{
    Detect(
        data, length, final, 2,
        [](unsigned pattern) -> const char* {
            return pattern == 0b01 ? ENCODING_UTF16LE : pattern == 0b10 ? ENCODING_UTF16BE : nullptr;
        },
        L"Olvex::XMLBuffer::AppendChunk_UTF16");
}

void EncodingIntake::AppendChunk_UTF32(const char* data, unsigned long length, bool final)
{
    Detect(
        data, length, final, 4,
        [](unsigned pattern) -> const char* {
            return pattern == 0b0001 ? ENCODING_UTF32LE : pattern == 0b1000 ? ENCODING_UTF32BE : nullptr;
        },
        L"Olvex::XMLBuffer::AppendChunk_UTF32");
}

void EncodingIntake::AppendChunk_UTF16LE(const char* data, unsigned long length, bool)
{
    AppendWide(WideDecoder::UTF16LE, data, length);
}

void EncodingIntake::AppendChunk_UTF16BE(const char* data, unsigned long length, bool)
{
    AppendWide(WideDecoder::UTF16BE, data, length);
}

void EncodingIntake::AppendChunk_UTF32LE(const char* data, unsigned long length, bool)
{
    AppendWide(WideDecoder::UTF32LE, data, length);
}

void EncodingIntake::AppendChunk_UTF32BE(const char* data, unsigned long length, bool)
{
    AppendWide(WideDecoder::UTF32BE, data, length);
}

// The bytes held from the last chunk and the new chunk are decoded as one
// run; the bytes from where it stopped wait for the next chunk.
void EncodingIntake::AppendWide(WideDecoder::Form form, const char* data, unsigned long length)
{
    const bool continuing = !pendingBytes.empty();
    if (continuing)
        pendingBytes.insert(pendingBytes.end(), data, data + length);
    const std::size_t from = text.size();
    const std::size_t consumed = continuing ? wide.Decode(form, pendingBytes.data(), pendingBytes.size(), text)
                                            : wide.Decode(form, data, length, text);
    if (continuing)
        pendingBytes.erase(pendingBytes.begin(), pendingBytes.begin() + static_cast<std::ptrdiff_t>(consumed));
    else
        pendingBytes.assign(data + consumed, data + length);
    if (requireWellFormedness)
        CheckDecodedText(from);
}

// The raw bytes wait in pendingBytes until the declaration's end (or that
// there is none) has come; then all of them, the declaration included, go
// through the intake of the encoding chosen.
void EncodingIntake::AppendChunk_Declaration(const char* data, unsigned long length, bool final)
{
    pendingBytes.insert(pendingBytes.end(), data, data + length);
    const struct {
        const char* encoding;
        unsigned unitSize;
        bool bigEndian;
    } units[] = {
        {ENCODING_UTF8, 1, false},    {ENCODING_UTF16LE, 2, false}, {ENCODING_UTF16BE, 2, true},
        {ENCODING_UTF32LE, 4, false}, {ENCODING_UTF32BE, 4, true},
    };
    const auto* unit = std::find_if(std::begin(units), std::end(units),
                                    [this](const auto& entry) { return entry.encoding == detectedEncoding; });
    std::string name;
    const DeclaredEncoding::Outcome outcome = DeclaredEncoding::Find(pendingBytes.data(), pendingBytes.size(),
                                                                     unit->unitSize, unit->bigEndian, final, name);
    if (outcome == DeclaredEncoding::NEED_MORE)
        return;
    SetEncoding(detectedEncoding);
    if (outcome == DeclaredEncoding::NAME)
        UseDeclaredEncoding(name);
    std::vector<char> held;
    held.swap(pendingBytes);
    (this->*appendChunk)(held.data(), held.size(), final);
}

void EncodingIntake::UseDeclaredEncoding(const std::string& name)
{
    const DeclaredEncoding::Choice choice = DeclaredEncoding::Choose(name, detectedEncoding);
    switch (choice.kind) {
    case DeclaredEncoding::Choice::KEEP: return;
    case DeclaredEncoding::Choice::SINGLE_BYTE:
        singleByte = choice.singleByte;
        appendChunk = &EncodingIntake::AppendChunk_SingleByte;
        counter.SetInputUnits(LocationCounter::SINGLE_BYTES);
        return;
    case DeclaredEncoding::Choice::OTHER:
        if (decoderFactory && callerDecoder.Create(*decoderFactory, name.c_str())) {
            appendChunk = &EncodingIntake::AppendChunk_Decoder;
            counter.SetInputUnits(LocationCounter::DECODER_BYTES);
            return;
        }
        break;
    case DeclaredEncoding::Choice::CONTRADICTED: break;
    }
    ThrowError(std::wstring(L"Unsupported encoding '") + QelBase::ASCIIToWideChar(name.c_str(), true).Get() + L"'.");
}

// A byte the encoding leaves undefined stops decoding, and its fault is held
// back like a malformed UTF-8 sequence's.
void EncodingIntake::AppendChunk_SingleByte(const char* data, unsigned long length, bool)
{
    if (heldBackFault)
        return;
    const std::size_t from = text.size();
    const std::size_t decoded = DecodeSingleByte(*singleByte, data, length, text);
    if (requireWellFormedness)
        CheckDecodedText(from);
    if (!heldBackFault && decoded < length)
        HoldBackFault(sInvalidByte, data + decoded, data + length);
}

// The bytes not decoded yet wait in pendingBytes, which the decoder is given
// again with the next chunk in front.
void EncodingIntake::AppendChunk_Decoder(const char* data, unsigned long length, bool)
{
    if (heldBackFault)
        return;
    pendingBytes.insert(pendingBytes.end(), data, data + length);
    const std::size_t from = text.size();
    const CallerDecoder::Outcome outcome
        = callerDecoder.Decode(pendingBytes.data(), pendingBytes.size(), text, counter);
    pendingBytes.erase(pendingBytes.begin(), pendingBytes.begin() + static_cast<std::ptrdiff_t>(outcome.taken));
    if (requireWellFormedness)
        CheckDecodedText(from);
    if (!outcome.valid && !heldBackFault)
        heldBackFault = sInvalidByte;
}

void EncodingIntake::RaiseDeferredError() const
{
    if (heldBackFault)
        ThrowError(heldBackFault);
    if (wide.RefusedCodePoint())
        QelBase::ThrowInvalidCodePoint(wide.RefusedCodePoint());
}

// A UTF-8 sequence, or a UTF-16 high surrogate, still waiting for the rest of
// its character; bytes that a caller's decoder left, in every mode, as they
// can only be invalid. A lone odd byte is left to the parser's own end check.
void EncodingIntake::RaiseIncompleteCharacter() const
{
    if (heldBackFault)
        return;
    if (appendChunk == &EncodingIntake::AppendChunk_Decoder && !pendingBytes.empty())
        ThrowError(sInvalidByte);
    if (!requireWellFormedness)
        return;
    if (appendChunk == &EncodingIntake::AppendChunk_UTF8 && !pendingBytes.empty())
        ThrowError(L"Invalid UTF-8 sequence.");
    if ((appendChunk == &EncodingIntake::AppendChunk_UTF16LE || appendChunk == &EncodingIntake::AppendChunk_UTF16BE)
        && pendingBytes.size() >= 2)
        ThrowError(L"Invalid character.");
}

} // namespace Olvex
