#include "Olvex/PrivateSource/WriterImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/DelimiterSet.h"
#include "Olvex/PrivateSource/NeonBytes.h"
#include "Olvex/PrivateSource/UTF8MemoryBufferDestinationImpl.h"
#include "Olvex/PrivateSource/WideCharMemoryBufferDestinationImpl.h"
#include "Olvex/PrivateSource/XMLCharacters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
# include <emmintrin.h>
#endif

namespace Olvex {

namespace {

[[noreturn]] void ThrowError(const wchar_t* message) { throw QelBase::ExceptionImpl<Olvex::Exception>(message); }

// The characters that an operation may have to change. All are ASCII, so a
// wide character above the table is never one of them, whatever its low byte.
// A reader turns a CR in text into a LF, and a TAB, LF or CR in an attribute
// value into a space, so those are written as references to reach it intact.
//
// They are known when compiling, so that the vector compares need no
// preparation per call, which would cost more than the short texts of most
// calls take to copy.
template <char... Stops> class StopSet {
public:
    static constexpr char sCharacters[] = {Stops..., '\0'};
    static constexpr DelimiterSet sTable{sCharacters};

    // Whether c is a stop or the NUL that ends a text, for the scan that
    // measures a short text while it copies it.
    static bool IsStopOrEnd(char c)
    {
        if constexpr (sizeof...(Stops) == 0)
            return c == '\0';
        else
            return sStopsOrEnd.member[static_cast<unsigned char>(c)];
    }
    static bool IsStopOrEnd(wchar_t c)
    {
        const auto value = static_cast<unsigned long>(c);
        if constexpr (sizeof...(Stops) == 0)
            return value == 0;
        else
            return value < 256 && sStopsOrEnd.member[value];
    }

#if defined(__SSE2__)
    // One bit for each of the 16 characters at p, the first lowest. Wide
    // characters are packed into bytes with saturation, which turns one
    // above 255 into 0 or 255, neither of them a stop.
    static unsigned Match(const char* p) { return Match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }

    static unsigned Match(const wchar_t* p)
    {
        const auto* vectors = reinterpret_cast<const __m128i*>(p);
        if constexpr (sizeof(wchar_t) == 4)
            return Match(_mm_packus_epi16(_mm_packs_epi32(_mm_loadu_si128(vectors), _mm_loadu_si128(vectors + 1)),
                                          _mm_packs_epi32(_mm_loadu_si128(vectors + 2), _mm_loadu_si128(vectors + 3))));
        else
            return Match(_mm_packus_epi16(_mm_loadu_si128(vectors), _mm_loadu_si128(vectors + 1)));
    }

private:
    static unsigned Match(__m128i chunk)
    {
        // A set without stops, for names, matches nothing.
        static_cast<void>(chunk);
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Stops)))), ...);
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    }
#elif defined(OLVEX_NEON)
    // The same for NEON, whose wide characters narrow with unsigned
    // saturation: one above 255 becomes 255, no stop.
    static unsigned Match(const char* p) { return Match(NeonBytes::Load(p)); }

    static unsigned Match(const wchar_t* p)
    {
        static_assert(sizeof(wchar_t) == 4, "the NEON form reads wide characters of four bytes");
        const auto four = [p](int first) { return vreinterpretq_u32_u8(NeonBytes::Load(p + first)); };
        const uint16x8_t low = vcombine_u16(vqmovn_u32(four(0)), vqmovn_u32(four(4)));
        const uint16x8_t high = vcombine_u16(vqmovn_u32(four(8)), vqmovn_u32(four(12)));
        return Match(vcombine_u8(vqmovn_u16(low), vqmovn_u16(high)));
    }

private:
    static unsigned Match(uint8x16_t chunk)
    {
        // A set without stops, for names, matches nothing.
        static_cast<void>(chunk);
        uint8x16_t hits = vdupq_n_u8(0);
        ((hits = vorrq_u8(hits, NeonBytes::Equal(chunk, Stops))), ...);
        return NeonBytes::Bits(hits);
    }
#endif

    struct Table {
        constexpr Table() : member()
        {
            member[0] = true;
            ((member[static_cast<unsigned char>(Stops)] = true), ...);
        }
        bool member[256];
    };
    static constexpr Table sStopsOrEnd{};
};

using TextStops = StopSet<'&', '<', '>', '\f', '\r'>;
using AttributeValueStops = StopSet<'"', '&', '<', '\t', '\n', '\r'>;
constexpr const DelimiterSet& sTextStops = TextStops::sTable;
constexpr DelimiterSet sCommentStops("-");

template <class CharType> const CharType* EndOf(const CharType* text)
{
    return text + std::char_traits<CharType>::length(text);
}

// The code point at p, which is moved past it. A 16-bit wchar_t holds one
// beyond U+FFFF as a surrogate pair; a surrogate without its partner comes
// back as itself, which is no Char.
unsigned int NextCodePoint(const wchar_t*& p, const wchar_t* end)
{
    const auto unit = static_cast<unsigned int>(*p++);
    if (sizeof(wchar_t) == 2 && unit >= 0xD800 && unit <= 0xDBFF && p < end) {
        const auto low = static_cast<unsigned int>(*p);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++p;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return unit;
}

void RequireName(const char* begin, const char* end)
{
    if (!XMLCharacters::IsName(begin, static_cast<std::size_t>(end - begin)))
        ThrowError(L"Invalid name.");
}

void RequireName(const wchar_t* begin, const wchar_t* end)
{
    if (begin == end || !XMLCharacters::IsNameStartChar(NextCodePoint(begin, end)))
        ThrowError(L"Invalid name.");
    while (begin < end)
        if (!XMLCharacters::IsNameChar(NextCodePoint(begin, end)))
            ThrowError(L"Invalid name.");
}

// Refuses text that XML cannot hold, even as a reference.
void RequireChars(const char* begin, const char* end)
{
    switch (XMLCharacters::CheckText(begin, end).fault) {
    case XMLCharacters::NO_FAULT: return;
    case XMLCharacters::NOT_A_CHAR: ThrowError(L"Invalid character.");
    default: ThrowError(L"Invalid UTF-8 sequence.");
    }
}

void RequireChars(const wchar_t* begin, const wchar_t* end)
{
    while (begin < end)
        if (!XMLCharacters::IsChar(NextCodePoint(begin, end)))
            ThrowError(L"Invalid character.");
}

// Whether name, NUL-terminated, is the length characters at open, which hold
// no NUL.
template <class CharType> bool IsSameName(const CharType* open, std::size_t length, const CharType* name)
{
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] != open[i])
            return false;
    return name[length] == CharType();
}

// False when the name is there already.
bool AddAttributeName(AttributeNameSet& names, const char* name, const char* end)
{
    const auto length = static_cast<std::size_t>(end - name);
    return names.Insert(name, length, length);
}

bool AddAttributeName(std::set<std::wstring>& names, const wchar_t* name, const wchar_t* end)
{
    return names.emplace(name, end).second;
}

void ClearAttributeNames(AttributeNameSet& names) { names.Clear(); }
void ClearAttributeNames(std::set<std::wstring>& names) { names.clear(); }

QelBase::TextBuilder* OwnText(UTF8Destination* destination)
{
    auto* own = dynamic_cast<UTF8MemoryBufferDestinationImpl*>(destination);
    return own ? &own->GetText() : nullptr;
}

QelBase::WideTextBuilder* OwnText(WideCharDestination* destination)
{
    auto* own = dynamic_cast<WideCharMemoryBufferDestinationImpl*>(destination);
    return own ? &own->GetText() : nullptr;
}

// Fewer than 64 bytes, as a few loads and stores that may overlap instead of
// a call: most names and values are that short, and for them the call to
// memcpy would cost more than the copy.
__attribute__((always_inline)) inline void CopyShort(void* out, const void* in, std::size_t bytes)
{
    auto* to = static_cast<unsigned char*>(out);
    const auto* from = static_cast<const unsigned char*>(in);
    const auto copy = [to, from](std::size_t at, auto block) {
        std::memcpy(&block, from + at, sizeof block);
        std::memcpy(to + at, &block, sizeof block);
    };
    struct Block16 {
        unsigned char bytes[16];
    };
    if (bytes <= 16) {
        if (bytes >= 8) {
            copy(0, std::uint64_t());
            copy(bytes - 8, std::uint64_t());
        } else if (bytes >= 4) {
            copy(0, std::uint32_t());
            copy(bytes - 4, std::uint32_t());
        } else if (bytes > 0) {
            to[0] = from[0];
            to[bytes / 2] = from[bytes / 2];
            to[bytes - 1] = from[bytes - 1];
        }
    } else if (bytes <= 32) {
        copy(0, Block16());
        copy(bytes - 16, Block16());
    } else {
        copy(0, Block16());
        copy(16, Block16());
        copy(bytes - 32, Block16());
        copy(bytes - 16, Block16());
    }
}

template <class CharType>
__attribute__((always_inline)) inline CharType* Copy(CharType* out, const CharType* text, std::size_t length)
{
    if (length * sizeof(CharType) < 64)
        CopyShort(out, text, length * sizeof(CharType));
    else
        std::memcpy(out, text, length * sizeof(CharType));
    return out + length;
}

template <class CharType, std::size_t Size> CharType* Copy(CharType* out, const CharType (&text)[Size])
{
    std::memcpy(out, text, (Size - 1) * sizeof(CharType));
    return out + Size - 1;
}

// Long texts are escaped a piece at a time, so that the room made for the
// worst case stays small.
constexpr std::size_t sPieceLength = 4096;
// What the vector loop may write, and read back, beyond the end of its text.
constexpr std::size_t sSlack = 16;

// Copies [begin, end) to out, where escape(out, at) writes whatever stands
// for each character of Stops instead and returns the new end. Out needs
// room for end - begin escapes and sSlack characters more.
template <class Stops, class CharType, class Escape>
__attribute__((always_inline)) inline CharType* CopyEscaped(CharType* out, const CharType* begin, const CharType* end, const Escape& escape)
{
    const CharType* p = begin;
#if defined(__SSE2__) || defined(OLVEX_NEON)
    // Blocks of 16 are copied whole, whether or not they hold stops: what
    // lies beyond the first stop is written over after its escape. Fewer
    // than 16 are looked at where they were copied to, in the room beyond
    // the text, so that nothing past the caller's text is ever read; the
    // last few characters of a name or a number are faster one by one.
    while (end - p >= 8) {
        auto count = static_cast<std::size_t>(end - p);
        unsigned mask;
        if (count >= 16) {
            count = 16;
            std::memcpy(out, p, 16 * sizeof(CharType));
            mask = Stops::Match(p);
        } else {
            CopyShort(out, p, count * sizeof(CharType));
            mask = Stops::Match(out) & ((1u << count) - 1);
        }
        if (mask == 0) {
            out += count;
            p += count;
            continue;
        }
        const auto run = static_cast<unsigned>(__builtin_ctz(mask));
        out = escape(out + run, p + run);
        p += run + 1;
    }
#endif
    for (; p < end; ++p) {
        if (Stops::sTable.Contains(*p))
            out = escape(out, p);
        else
            *out++ = *p;
    }
    return out;
}

// A text no longer than this is escaped as it is measured; a longer one is
// measured first, for the vector loop.
constexpr std::size_t sShortText = 16;

// Copies the NUL-terminated text to out, in builder, as CopyEscaped does, and
// sets end to its terminator. Out needs room for sShortText escapes and
// reserve characters more, reserve at least sSlack; the end returned has
// reserve characters of room beyond it, not yet taken into the text.
template <class Stops, std::size_t LongestEscape, class CharType, class Escape>
__attribute__((always_inline)) inline CharType* AppendEscaped(QelBase::BasicTextBuilder<CharType>& builder,
                                                              CharType* out, const CharType* text,
                                                              const CharType*& end, std::size_t reserve,
                                                              const Escape& escape)
{
    const CharType* p = text;
    for (;;) {
        std::size_t count = 0;
        while (count < sShortText && !Stops::IsStopOrEnd(p[count])) {
            out[count] = p[count];
            ++count;
        }
        out += count;
        p += count;
        if (count == sShortText)
            break;
        if (*p == CharType()) {
            end = p;
            return out;
        }
        out = escape(out, p++);
        builder.SetEnd(out);
        out = builder.GetRoom(sShortText * LongestEscape + reserve);
    }
    end = p + std::char_traits<CharType>::length(p);
    while (p != end) {
        const CharType* pieceEnd = static_cast<std::size_t>(end - p) > sPieceLength ? p + sPieceLength : end;
        builder.SetEnd(out);
        out = builder.GetRoom(static_cast<std::size_t>(pieceEnd - p) * LongestEscape + reserve);
        out = CopyEscaped<Stops>(out, p, pieceEnd, escape);
        p = pieceEnd;
    }
    return out;
}

// Names and the like, copied as they are measured.
using NoStops = StopSet<>;

template <class CharType>
__attribute__((always_inline)) inline CharType* AppendName(QelBase::BasicTextBuilder<CharType>& builder,
                                                           CharType* out, const CharType* name, const CharType*& end,
                                                           std::size_t reserve)
{
    return AppendEscaped<NoStops, 1>(builder, out, name, end, reserve, [](CharType* at, const CharType*) { return at; });
}

// A name in the form a reader reports with namespaces: "{uri}local", or the
// local name alone for none.
template <class CharType> struct ExpandedName {
    const CharType* uri;
    const CharType* uriEnd;
    const CharType* local;
    const CharType* localEnd;
};

template <class CharType> ExpandedName<CharType> SplitExpanded(const CharType* name, const CharType* end)
{
    if (name == end || *name != '{')
        return {name, name, name, end};
    const CharType* close = std::find(name + 1, end, CharType('}'));
    if (close == end)
        return {name, name, name, end};
    return {name + 1, close, close + 1, end};
}

std::string ToUTF8(const char* begin, const char* end) { return std::string(begin, end); }

std::string ToUTF8(const wchar_t* begin, const wchar_t* end)
{
    const QelBase::ReturnString utf8 = QelBase::WideCharToUTF8(std::wstring(begin, end).c_str(), true);
    return std::string(utf8.Get(), utf8.GetLength());
}

void FromUTF8(const char* text, std::string& out) { out.append(text); }

// The names and uris it takes come from wide text or are ASCII, so they are
// well-formed UTF-8.
void FromUTF8(const char* text, std::wstring& out)
{
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
        unsigned int codePoint = *p++ & (0x7Fu >> extra);
        for (int i = 0; i < extra && *p; ++i)
            codePoint = (codePoint << 6) | (*p++ & 0x3Fu);
        if (sizeof(wchar_t) == 2 && codePoint > 0xFFFF) {
            out += static_cast<wchar_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(codePoint);
        }
    }
}

// A local name, strictly: a name without a colon.
template <class CharType> void RequireLocalName(const CharType* begin, const CharType* end)
{
    RequireName(begin, end);
    if (std::find(begin, end, CharType(':')) != end)
        ThrowError(L"Invalid qualified name.");
}

template <class CharType> bool IsWhitespace(const CharType* begin, const CharType* end)
{
    return std::all_of(begin, end, [](CharType c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

// Opens every operation that produces text. A writer without a destination
// is refused before anything changes. However the operation ends, what it
// gathered and did not pass on is dropped: text of a call whose destination
// failed must not turn up in front of the next call's text, and a call that
// fails after gathering some text must leave the memory destination as it
// found it.
template <class WriterInterface, class DestinationInterface, class CharType>
class WriterImpl<WriterInterface, DestinationInterface, CharType>::CallScope {
public:
    explicit CallScope(WriterImpl& writer) : writer(writer)
    {
        if (!writer.destination)
            ThrowError(L"Writer has no destination");
        writer.passedOn = writer.gathered->GetLength();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() { writer.gathered->Truncate(writer.passedOn); }

private:
    WriterImpl& writer;
};

template <class WriterInterface, class DestinationInterface, class CharType>
WriterImpl<WriterInterface, DestinationInterface, CharType>::WriterImpl(DestinationInterface* destination)
    : destination(destination), gathered(&pending), passedOn(0), startTagOpen(false), breakBeforeEndTag(false),
      indent(false), maximumIndentDepth(32), requireWellFormedness(false), written(false),
      documentElementStarted(false), documentTypeWritten(false), direct(false), trailingBrackets(0), prefixNumber(1)
{
    if (auto* own = OwnText(destination))
        gathered = own;
    UpdateDirect();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::UpdateDirect()
{
    direct = gathered != &pending && !requireWellFormedness && !namespaces && heldReferences.empty();
}

template <class WriterInterface, class DestinationInterface, class CharType>
WriterImpl<WriterInterface, DestinationInterface, CharType>::~WriterImpl() = default;

// Anything passed on ends a run of text, and with it the brackets that
// ended the run; a refused call passes nothing on, so it leaves them.
template <class WriterInterface, class DestinationInterface, class CharType>
__attribute__((always_inline)) inline void
WriterImpl<WriterInterface, DestinationInterface, CharType>::Send(const CharType* data, std::size_t length)
{
    trailingBrackets = 0;
    written = true;
    if (gathered == &pending) {
        destination->OutputChunk(data, length);
        return;
    }
    gathered->SetEnd(Copy(gathered->GetRoom(length), data, length));
    passedOn = gathered->GetLength();
}

template <class WriterInterface, class DestinationInterface, class CharType>
__attribute__((always_inline)) inline void WriterImpl<WriterInterface, DestinationInterface, CharType>::PassOnPending()
{
    if (gathered->GetLength() == passedOn)
        return;
    trailingBrackets = 0;
    written = true;
    if (gathered == &pending) {
        destination->OutputChunk(pending.GetData(), pending.GetLength());
        pending.Clear();
        return;
    }
    passedOn = gathered->GetLength();
}

// Room is made before anything is written, so that a failure leaves the
// element unopened and the writer as it was.
template <class WriterInterface, class DestinationInterface, class CharType>
__attribute__((always_inline)) inline void
WriterImpl<WriterInterface, DestinationInterface, CharType>::PushOpenElement(const CharType* name, std::size_t length)
{
    if (openNameStarts.size() == openNameStarts.capacity())
        openNameStarts.reserve(2 * openNameStarts.size() + 16);
    const std::size_t start = openNames.GetLength();
    openNames.SetEnd(Copy(openNames.GetRoom(length), name, length));
    openNameStarts.push_back(start);
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::CloseStartTag()
{
    if (!startTagOpen)
        return;
    gathered->Append('>');
    if (!heldReferences.empty()) {
        gathered->Append(heldReferences.data(), heldReferences.size());
        heldReferences.clear();
        UpdateDirect();
    }
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::AppendLineBreak(std::size_t depth)
{
    gathered->Append('\n');
    gathered->Append(maximumIndentDepth && depth > maximumIndentDepth ? maximumIndentDepth : depth, '\t');
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::StartElement(const CharType* name)
{
    if (direct && !indent)
        DirectStartElement(name);
    else
        GeneralStartElement(name);
}

// The start tag written straight into the memory destination. Whatever it
// wrote before a failure is dropped, as CallScope would.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::DirectStartElement(const CharType* name)
{
    QelBase::BasicTextBuilder<CharType>& text = *gathered;
    const std::size_t start = text.GetLength();
    try {
        CharType* out = text.GetRoom(2 + sShortText + sSlack);
        if (startTagOpen)
            *out++ = '>';
        *out++ = '<';
        const CharType* end;
        text.SetEnd(AppendName(text, out, name, end, sSlack));
        PushOpenElement(name, static_cast<std::size_t>(end - name));
    } catch (...) {
        text.Truncate(start);
        throw;
    }
    startTagOpen = true;
    breakBeforeEndTag = false;
    documentElementStarted = true;
    trailingBrackets = 0;
    written = true;
    passedOn = text.GetLength();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::GeneralStartElement(const CharType* name)
{
    if (namespaces) {
        StartNamespacedElement(name);
        return;
    }
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    if (requireWellFormedness) {
        RequireName(name, nameEnd);
        if (GetDepth() == 0 && documentElementStarted)
            ThrowError(L"Only one document element allowed.");
        ClearAttributeNames(attributeNames);
    }
    CloseStartTag();
    // The document element starts where the caller's text left off.
    if (indent && GetDepth() > 0)
        AppendLineBreak(GetDepth());
    const auto length = static_cast<std::size_t>(nameEnd - name);
    CharType* out = gathered->GetRoom(length + 1);
    *out++ = '<';
    gathered->SetEnd(Copy(out, name, length));
    PushOpenElement(name, length);
    startTagOpen = true;
    breakBeforeEndTag = false;
    documentElementStarted = true;
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Attribute(const CharType* name, const CharType* value)
{
    if (direct)
        DirectAttribute(name, value);
    else
        GeneralAttribute(name, value);
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::GeneralAttribute(const CharType* name,
                                                                                   const CharType* value)
{
    // What was held was passed over in a value, which the reader wrote
    // without it.
    if (!heldReferences.empty()) {
        heldReferences.clear();
        UpdateDirect();
    }
    if (namespaces) {
        NamespacedAttribute(name, value);
        return;
    }
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    const CharType* end = EndOf(value);
    if (requireWellFormedness) {
        if (!startTagOpen)
            ThrowError(L"Attribute outside a start tag.");
        RequireName(name, nameEnd);
        RequireChars(value, end);
        if (!AddAttributeName(attributeNames, name, nameEnd))
            ThrowError(L"Duplicate attribute.");
    }
    AppendAttribute(name, static_cast<std::size_t>(nameEnd - name), value, end);
    PassOnPending();
}

// The attribute written straight into the memory destination. Whatever it
// wrote before a failure is dropped, as CallScope would.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::DirectAttribute(const CharType* name,
                                                                                  const CharType* value)
{
    QelBase::BasicTextBuilder<CharType>& text = *gathered;
    const std::size_t start = text.GetLength();
    // Room for the value's first escapes and its closing quote.
    constexpr std::size_t valueReserve = sSlack + 1;
    constexpr std::size_t nameReserve = 2 + sShortText * sLongestAttributeEscape + valueReserve;
    try {
        CharType* out = text.GetRoom(1 + sShortText + nameReserve);
        *out++ = ' ';
        const CharType* end;
        out = Copy(AppendName(text, out, name, end, nameReserve), sEqualDoubleQuote);
        out = AppendEscaped<AttributeValueStops, sLongestAttributeEscape>(text, out, value, end, valueReserve,
                                                                          EscapeInAttribute);
        *out++ = '"';
        text.SetEnd(out);
    } catch (...) {
        text.Truncate(start);
        throw;
    }
    trailingBrackets = 0;
    written = true;
    passedOn = text.GetLength();
}

template <class WriterInterface, class DestinationInterface, class CharType>
CharType* WriterImpl<WriterInterface, DestinationInterface, CharType>::EscapeInAttribute(CharType* at,
                                                                                         const CharType* stop)
{
    switch (*stop) {
    case '"': return Copy(at, sDoubleQuoteEscaped);
    case '&': return Copy(at, sAmpersandEscaped);
    case '<': return Copy(at, sLessThanEscaped);
    case '\t': return Copy(at, sTabEscaped);
    case '\n': return Copy(at, sLineFeedEscaped);
    default: return Copy(at, sCarriageReturnEscaped);
    }
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::AppendAttribute(const CharType* name,
                                                                                  std::size_t nameLength,
                                                                                  const CharType* value,
                                                                                  const CharType* end)
{
    const CharType* piece = value;
    const CharType* pieceEnd = static_cast<std::size_t>(end - piece) > sPieceLength ? piece + sPieceLength : end;
    CharType* out = gathered->GetRoom(nameLength + 4 + static_cast<std::size_t>(pieceEnd - piece) * sLongestAttributeEscape
                                      + sSlack);
    *out++ = ' ';
    out = Copy(Copy(out, name, nameLength), sEqualDoubleQuote);
    for (;;) {
        out = CopyEscaped<AttributeValueStops>(out, piece, pieceEnd, EscapeInAttribute);
        if (pieceEnd == end)
            break;
        gathered->SetEnd(out);
        piece = pieceEnd;
        pieceEnd = static_cast<std::size_t>(end - piece) > sPieceLength ? piece + sPieceLength : end;
        out = gathered->GetRoom(1 + static_cast<std::size_t>(pieceEnd - piece) * sLongestAttributeEscape + sSlack);
    }
    *out++ = '"';
    gathered->SetEnd(out);
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Characters(const CharType* text)
{
    if (direct)
        DirectCharacters(text);
    else
        GeneralCharacters(text);
}

// Brackets that ended the previous call count when this call continues the
// same run of text: "]]" then ">" must not come out as "]]>", which would end
// the document's well-formedness. Any other call ends the run.
template <class WriterInterface, class DestinationInterface, class CharType>
class WriterImpl<WriterInterface, DestinationInterface, CharType>::TextEscape {
public:
    TextEscape(const CharType* text, std::size_t carried, bool inContent)
        : text(text), carried(carried), inContent(inContent)
    {
    }

    std::size_t BracketsBefore(const CharType* at) const
    {
        std::size_t count = 0;
        while (count < 2 && at - count > text && at[-1 - static_cast<std::ptrdiff_t>(count)] == ']')
            ++count;
        return count == static_cast<std::size_t>(at - text) ? count + carried : count;
    }

    // Only ">" that would complete "]]>" needs escaping. Outside the
    // document element a reference is not allowed and no reader reports what
    // stands there, so a CR stays as it is.
    bool IsKept(const CharType* stop) const
    {
        return (*stop == '>' && BracketsBefore(stop) < 2) || (*stop == '\r' && !inContent);
    }

    CharType* operator()(CharType* at, const CharType* stop) const
    {
        switch (*stop) {
        case '&': return Copy(at, sAmpersandEscaped);
        case '<': return Copy(at, sLessThanEscaped);
        case '\f': return Copy(at, sFormFeedEscaped);
        default:
            if (IsKept(stop))
                break;
            return *stop == '\r' ? Copy(at, sCarriageReturnEscaped) : Copy(at, sGreaterThanEscaped);
        }
        *at = *stop;
        return at + 1;
    }

    static constexpr std::size_t sLongest = sizeof(sAmpersandEscaped) / sizeof(CharType) - 1;

private:
    const CharType* text;
    std::size_t carried;
    bool inContent;
};

// The text escaped in one pass straight into the memory destination,
// measured as it is copied. Whatever it wrote before a failure is dropped, as
// CallScope would.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::DirectCharacters(const CharType* text)
{
    const TextEscape escape(text, trailingBrackets, GetDepth() > 0);
    QelBase::BasicTextBuilder<CharType>& gatheredText = *gathered;
    const std::size_t start = gatheredText.GetLength();
    const CharType* end;
    try {
        CharType* out = gatheredText.GetRoom(1 + sShortText * TextEscape::sLongest + sSlack);
        if (startTagOpen)
            *out++ = '>';
        gatheredText.SetEnd(
            AppendEscaped<TextStops, TextEscape::sLongest>(gatheredText, out, text, end, sSlack, escape));
    } catch (...) {
        gatheredText.Truncate(start);
        throw;
    }
    startTagOpen = false;
    if (gatheredText.GetLength() != start) {
        written = true;
        passedOn = gatheredText.GetLength();
    }
    trailingBrackets = escape.BracketsBefore(end);
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::GeneralCharacters(const CharType* text)
{
    const TextEscape escape(text, trailingBrackets, GetDepth() > 0);
    CallScope scope(*this);
    const CharType* end = EndOf(text);
    if (requireWellFormedness) {
        RequireChars(text, end);
        if (GetDepth() == 0 && !IsWhitespace(text, end))
            ThrowError(L"Text outside the document element.");
    }
    CloseStartTag();
    startTagOpen = false;
    if (gathered != &pending) {
        // The memory destination takes no chunks, so the text is escaped in
        // one pass straight into it.
        for (const CharType* piece = text; piece != end;) {
            const CharType* pieceEnd
                = static_cast<std::size_t>(end - piece) > sPieceLength ? piece + sPieceLength : end;
            CharType* out
                = gathered->GetRoom(static_cast<std::size_t>(pieceEnd - piece) * TextEscape::sLongest + sSlack);
            gathered->SetEnd(CopyEscaped<TextStops>(out, piece, pieceEnd, escape));
            piece = pieceEnd;
        }
        PassOnPending();
        trailingBrackets = escape.BracketsBefore(end);
        return;
    }
    const CharType* run = text;
    const CharType* stop = text;
    for (;; ++stop) {
        stop = sTextStops.Find(stop, end);
        if (stop == end)
            break;
        if (escape.IsKept(stop))
            continue;
        gathered->Append(run, static_cast<std::size_t>(stop - run));
        PassOnPending();
        switch (*stop) {
        case '&': Output(sAmpersandEscaped); break;
        case '<': Output(sLessThanEscaped); break;
        case '\f': Output(sFormFeedEscaped); break;
        case '\r': Output(sCarriageReturnEscaped); break;
        default: Output(sGreaterThanEscaped); break;
        }
        run = stop + 1;
    }
    gathered->Append(run, static_cast<std::size_t>(end - run));
    PassOnPending();
    trailingBrackets = escape.BracketsBefore(end);
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Comment(const CharType* text)
{
    CallScope scope(*this);
    const CharType* end = EndOf(text);
    // "--" may not occur inside a comment and "-" may not end one. By
    // default hyphens are kept apart by spaces; a writer that must keep its
    // input as given refuses them instead.
    if (requireWellFormedness) {
        RequireChars(text, end);
        if (std::adjacent_find(text, end, [](CharType a, CharType b) { return a == '-' && b == '-'; }) != end)
            ThrowError(L"Invalid character sequence '--' in a comment.");
        if (end != text && end[-1] == '-')
            ThrowError(L"Comment ends with '-'.");
    }
    CloseStartTag();
    startTagOpen = false;
    if (indent && GetDepth() > 0)
        AppendLineBreak(GetDepth());
    Append(sCommentOpen);
    const CharType* run = text;
    const CharType* stop = text;
    for (;; ++stop) {
        stop = sCommentStops.Find(stop, end);
        if (stop == end)
            break;
        if (stop != text && stop[-1] == '-') {
            gathered->Append(run, static_cast<std::size_t>(stop - run));
            gathered->Append(' ');
            run = stop;
        }
    }
    gathered->Append(run, static_cast<std::size_t>(end - run));
    if (end != text && end[-1] == '-')
        gathered->Append(' ');
    Append(sCommentClose);
    breakBeforeEndTag = true;
    PassOnPending();
}

// "xml" in any case is reserved for the XML declaration, and "?>" would end
// the instruction early: no reader could read either back, so both are
// refused whether well-formedness is required or not.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::ProcessingInstruction(const CharType* target,
                                                                                        const CharType* data)
{
    CallScope scope(*this);
    const CharType* targetEnd = EndOf(target);
    const CharType* dataEnd = EndOf(data);
    if (targetEnd - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        ThrowError(L"Invalid processing instruction target.");
    if (std::adjacent_find(data, dataEnd, [](CharType a, CharType b) { return a == '?' && b == '>'; }) != dataEnd)
        ThrowError(L"Invalid character sequence '?>' in a processing instruction.");
    if (requireWellFormedness) {
        RequireName(target, targetEnd);
        RequireChars(data, dataEnd);
    }
    CloseStartTag();
    startTagOpen = false;
    if (indent && GetDepth() > 0)
        AppendLineBreak(GetDepth());
    Append(sProcessingInstructionOpen);
    gathered->Append(target, static_cast<std::size_t>(targetEnd - target));
    if (data != dataEnd) {
        gathered->Append(' ');
        gathered->Append(data, static_cast<std::size_t>(dataEnd - data));
    }
    Append(sDeclarationClose);
    breakBeforeEndTag = true;
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::EntityReference(const char* name)
{
    String converted;
    FromUTF8(name, converted);
    WriteEntityReference(converted.c_str(), false);
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::SkippedEntity(const CharType* name)
{
    WriteEntityReference(name, true);
}

// A reference is content, as text is; it ends any run of "]" that ">" could
// complete into "]]>".
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::WriteEntityReference(const CharType* name,
                                                                                       bool holdInStartTag)
{
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    if (requireWellFormedness) {
        RequireName(name, nameEnd);
        if (GetDepth() == 0)
            ThrowError(L"Entity reference outside the document element.");
    }
    if (holdInStartTag && startTagOpen) {
        heldReferences += CharType('&');
        heldReferences.append(name, nameEnd);
        heldReferences += CharType(';');
        UpdateDirect();
        return;
    }
    CloseStartTag();
    startTagOpen = false;
    gathered->Append('&');
    gathered->Append(name, static_cast<std::size_t>(nameEnd - name));
    gathered->Append(';');
    PassOnPending();
    trailingBrackets = 0;
}

namespace {

template <class CharType> bool Holds(const CharType* text, CharType c)
{
    return text && std::char_traits<CharType>::find(text, std::char_traits<CharType>::length(text), c);
}

template <class CharType> bool IsPublicIdentifier(const CharType* text)
{
    using Unsigned = std::make_unsigned_t<CharType>;
    for (; *text; ++text)
        if (!XMLCharacters::IsPublicIdentifierChar(static_cast<Unsigned>(*text)))
            return false;
    return true;
}

} // namespace

// A literal takes double quotes unless it holds one. Strictly, the
// declaration comes once, before the document element, a public identifier
// needs a system one, and every literal must be one that can be quoted.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::DocumentType(const CharType* name,
                                                                               const CharType* publicId,
                                                                               const CharType* systemId,
                                                                               const CharType* internalSubset)
{
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    if (requireWellFormedness) {
        if (documentTypeWritten || documentElementStarted)
            ThrowError(L"Misplaced document type declaration.");
        RequireName(name, nameEnd);
        if ((publicId && (!systemId || !IsPublicIdentifier(publicId)))
            || (Holds(systemId, CharType('"')) && Holds(systemId, CharType('\''))))
            ThrowError(L"Invalid document type declaration.");
        if (internalSubset)
            RequireChars(internalSubset, EndOf(internalSubset));
    }
    CloseStartTag();
    startTagOpen = false;
    const auto appendLiteral = [this](const CharType* literal) {
        const CharType quote = Holds(literal, CharType('"')) ? CharType('\'') : CharType('"');
        gathered->Append(' ');
        gathered->Append(quote);
        gathered->Append(literal, std::char_traits<CharType>::length(literal));
        gathered->Append(quote);
    };
    Append(sDocumentTypeOpen);
    gathered->Append(name, static_cast<std::size_t>(nameEnd - name));
    if (publicId) {
        Append(sPublic);
        appendLiteral(publicId);
        if (systemId)
            appendLiteral(systemId);
    } else if (systemId) {
        Append(sSystem);
        appendLiteral(systemId);
    }
    if (internalSubset) {
        gathered->Append(' ');
        gathered->Append('[');
        gathered->Append(internalSubset, std::char_traits<CharType>::length(internalSubset));
        gathered->Append(']');
    }
    gathered->Append('>');
    if (indent)
        gathered->Append('\n');
    PassOnPending();
    documentTypeWritten = true;
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::EndElement(const CharType* name)
{
    if (direct && !indent)
        DirectEndElement(name);
    else
        GeneralEndElement(name);
}

// The end tag written straight into the memory destination, in the same
// order as the general way: the element is closed before its tag is written.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::DirectEndElement(const CharType* name)
{
    if (GetDepth() == 0)
        ThrowError(L"Extra closing tag");
    const std::size_t start = openNameStarts.back();
    const std::size_t length = openNames.GetLength() - start;
    const CharType* open = openNames.GetData() + start;
    if (!IsSameName(open, length, name))
        ThrowError(L"Non-matching closing tag");
    openNames.Truncate(start);
    openNameStarts.pop_back();
    QelBase::BasicTextBuilder<CharType>& text = *gathered;
    breakBeforeEndTag = true;
    trailingBrackets = 0;
    written = true;
    if (startTagOpen) {
        startTagOpen = false;
        text.SetEnd(Copy(text.GetRoom(2), sSlashGreaterThan));
    } else {
        CharType* out = Copy(Copy(text.GetRoom(length + 3), sLessThanSlash), open, length);
        *out++ = '>';
        text.SetEnd(out);
    }
    passedOn = text.GetLength();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::GeneralEndElement(const CharType* name)
{
    CallScope scope(*this);
    if (GetDepth() == 0)
        ThrowError(L"Extra closing tag");
    const std::size_t start = openNameStarts.back();
    std::size_t length = openNames.GetLength() - start;
    if (!IsSameName(openNames.GetData() + start, length, name))
        ThrowError(L"Non-matching closing tag");
    openNames.Truncate(start);
    openNameStarts.pop_back();
    if (namespaces) {
        namespaces->CloseElement();
        if (!outerPrefixNumbers.empty()) {
            prefixNumber = outerPrefixNumbers.back();
            outerPrefixNumbers.pop_back();
        }
        const String& written = qualifiedNames[GetDepth()];
        name = written.c_str();
        length = written.size();
    }
    if (startTagOpen && heldReferences.empty()) {
        startTagOpen = false;
        breakBeforeEndTag = true;
        Output(sSlashGreaterThan);
        return;
    }
    CloseStartTag();
    startTagOpen = false;
    // An element that held only text ends on the line of its text.
    if (indent && breakBeforeEndTag)
        AppendLineBreak(GetDepth());
    breakBeforeEndTag = true;
    CharType* out = gathered->GetRoom(length + 3);
    out = Copy(Copy(out, sLessThanSlash), name, length);
    *out++ = '>';
    gathered->SetEnd(out);
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Declaration(const char*)
{
    CallScope scope(*this);
    if (requireWellFormedness && written)
        ThrowError(L"Declaration must come first.");
    Append(sDeclarationOpen);
    Append(sDeclarationClose);
    if (indent)
        gathered->Append('\n');
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::EnableIndent(bool enable)
{
    indent = enable;
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::SetMaximumIndentDepth(unsigned long depth)
{
    maximumIndentDepth = depth;
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::RequireWellFormedness(bool require)
{
    requireWellFormedness = require;
    ClearAttributeNames(attributeNames);
    UpdateDirect();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::RawCharacters(const CharType* text)
{
    CallScope scope(*this);
    CloseStartTag();
    startTagOpen = false;
    PassOnPending();
    Send(text, std::char_traits<CharType>::length(text));
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::ProcessNamespaces(bool process)
{
    namespaces.reset(process ? new NamespaceScope : nullptr);
    pendingMappings.clear();
    prefixNumber = 1;
    outerPrefixNumbers.clear();
    UpdateDirect();
}

// Strictly, a mapping that a reader would refuse is refused at once.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::StartPrefixMapping(const CharType* prefix,
                                                                                     const CharType* uri)
{
    if (!namespaces)
        return;
    std::string utf8Prefix = ToUTF8(prefix, EndOf(prefix));
    std::string utf8Uri = ToUTF8(uri, EndOf(uri));
    if (requireWellFormedness) {
        if (!utf8Prefix.empty())
            RequireLocalName(prefix, EndOf(prefix));
        RequireChars(uri, EndOf(uri));
        NamespaceScope::CheckBinding(utf8Prefix.data(), utf8Prefix.size(), utf8Uri.data(), utf8Uri.size());
    }
    pendingMappings.emplace_back(std::move(utf8Prefix), std::move(utf8Uri));
}

// A scope ends with its element.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::EndPrefixMapping(const CharType*)
{
}

template <class WriterInterface, class DestinationInterface, class CharType>
std::string WriterImpl<WriterInterface, DestinationInterface, CharType>::NewPrefix()
{
    for (;; ++prefixNumber) {
        std::string prefix = "ns" + std::to_string(prefixNumber);
        if (!namespaces->UriOf(prefix.data(), prefix.size()))
            return prefix;
    }
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::AppendDeclaration(const char* prefix, const char* uri)
{
    String name;
    FromUTF8(*prefix ? "xmlns:" : "xmlns", name);
    FromUTF8(prefix, name);
    String value;
    FromUTF8(uri, value);
    AppendAttribute(name.data(), name.size(), value.data(), value.data() + value.size());
}

// The element's own mappings are bound first, as they may give its name a
// prefix; the declarations follow its name in the start tag.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::StartNamespacedElement(const CharType* name)
{
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    const ExpandedName<CharType> expanded = SplitExpanded(name, nameEnd);
    if (requireWellFormedness) {
        RequireLocalName(expanded.local, expanded.localEnd);
        if (GetDepth() == 0 && documentElementStarted)
            ThrowError(L"Only one document element allowed.");
    }
    const std::string uri = ToUTF8(expanded.uri, expanded.uriEnd);
    NamespaceScope& bindings = *namespaces;
    bindings.OpenElement();
    outerPrefixNumbers.push_back(prefixNumber);
    String written;
    try {
        for (const auto& [prefix, mappedUri] : pendingMappings)
            bindings.Bind(prefix.data(), prefix.size(), mappedUri.data(), mappedUri.size());
        if (!uri.empty()) {
            const char* prefix = bindings.PrefixOf(uri.data(), uri.size(), true);
            std::string created;
            if (!prefix) {
                created = NewPrefix();
                bindings.Bind(created.data(), created.size(), uri.data(), uri.size());
                prefix = created.c_str();
            }
            if (*prefix) {
                FromUTF8(prefix, written);
                written += CharType(':');
            }
        } else if (const char* defaultUri = bindings.UriOf("", 0); defaultUri && *defaultUri) {
            bindings.Bind("", 0, "", 0);
        }
        written.append(expanded.local, expanded.localEnd);
        if (qualifiedNames.size() <= GetDepth())
            qualifiedNames.resize(GetDepth() + 1);
        qualifiedNames[GetDepth()] = written;
        if (requireWellFormedness)
            ClearAttributeNames(attributeNames);
        CloseStartTag();
        if (indent && GetDepth() > 0)
            AppendLineBreak(GetDepth());
        CharType* out = gathered->GetRoom(written.size() + 1);
        *out++ = '<';
        gathered->SetEnd(Copy(out, written.data(), written.size()));
        for (std::size_t i = 0; i < bindings.DeclaredCount(); ++i)
            AppendDeclaration(bindings.DeclaredPrefix(i), bindings.DeclaredUri(i));
        PushOpenElement(name, static_cast<std::size_t>(nameEnd - name));
    } catch (...) {
        bindings.CloseElement();
        prefixNumber = outerPrefixNumbers.back();
        outerPrefixNumbers.pop_back();
        throw;
    }
    pendingMappings.clear();
    startTagOpen = true;
    breakBeforeEndTag = false;
    documentElementStarted = true;
    PassOnPending();
}

// A uri without a prefix in scope gets one, declared in the open start tag.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::NamespacedAttribute(const CharType* name,
                                                                                      const CharType* value)
{
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    const CharType* end = EndOf(value);
    const ExpandedName<CharType> expanded = SplitExpanded(name, nameEnd);
    if (requireWellFormedness) {
        if (!startTagOpen)
            ThrowError(L"Attribute outside a start tag.");
        RequireLocalName(expanded.local, expanded.localEnd);
        RequireChars(value, end);
        if (!AddAttributeName(attributeNames, name, nameEnd))
            ThrowError(L"Duplicate attribute.");
    }
    String written;
    if (expanded.uri != expanded.uriEnd) {
        const std::string uri = ToUTF8(expanded.uri, expanded.uriEnd);
        const char* prefix = namespaces->PrefixOf(uri.data(), uri.size(), false);
        std::string created;
        if (!prefix) {
            created = NewPrefix();
            AppendDeclaration(created.c_str(), uri.c_str());
            namespaces->Bind(created.data(), created.size(), uri.data(), uri.size());
            prefix = created.c_str();
        }
        FromUTF8(prefix, written);
        written += CharType(':');
    }
    written.append(expanded.local, expanded.localEnd);
    AppendAttribute(written.data(), written.size(), value, end);
    PassOnPending();
}

// Each text is spelled once for both writers, so that they cannot drift
// apart; a text whose length differs from its declaration does not compile.
#define OLVEX_WRITER_TEXT(member, text)                                                                                \
 template <> const char UTF8WriterImpl::member[sizeof(text)] = text;                                                   \
 template <> const wchar_t WideCharWriterImpl::member[sizeof(text)] = L"" text

OLVEX_WRITER_TEXT(sEqualDoubleQuote, "=\"");
OLVEX_WRITER_TEXT(sLessThanEscaped, "&lt;");
OLVEX_WRITER_TEXT(sDoubleQuoteEscaped, "&quot;");
OLVEX_WRITER_TEXT(sAmpersandEscaped, "&amp;");
OLVEX_WRITER_TEXT(sFormFeedEscaped, " ");
OLVEX_WRITER_TEXT(sGreaterThanEscaped, "&gt;");
OLVEX_WRITER_TEXT(sTabEscaped, "&#9;");
OLVEX_WRITER_TEXT(sLineFeedEscaped, "&#10;");
OLVEX_WRITER_TEXT(sCarriageReturnEscaped, "&#13;");
OLVEX_WRITER_TEXT(sCommentOpen, "<!--");
OLVEX_WRITER_TEXT(sCommentClose, "-->");
OLVEX_WRITER_TEXT(sSlashGreaterThan, "/>");
OLVEX_WRITER_TEXT(sLessThanSlash, "</");
OLVEX_WRITER_TEXT(sDeclarationOpen, "<?xml version=\"1.0\"");
OLVEX_WRITER_TEXT(sDeclarationClose, "?>");
OLVEX_WRITER_TEXT(sProcessingInstructionOpen, "<?");
OLVEX_WRITER_TEXT(sDocumentTypeOpen, "<!DOCTYPE ");
OLVEX_WRITER_TEXT(sPublic, " PUBLIC");
OLVEX_WRITER_TEXT(sSystem, " SYSTEM");

#undef OLVEX_WRITER_TEXT

template class WriterImpl<UTF8Writer, UTF8Destination, char>;
template class WriterImpl<WideCharWriter, WideCharDestination, wchar_t>;

QelBase::ReturnPtrI<UTF8Writer> CreateUTF8Writer(UTF8Destination* destination)
{
    return QelBase::ReturnPtrI<UTF8Writer>(new UTF8WriterImpl(destination));
}

QelBase::ReturnPtrI<WideCharWriter> CreateWideCharWriter(WideCharDestination* destination)
{
    return QelBase::ReturnPtrI<WideCharWriter>(new WideCharWriterImpl(destination));
}

} // namespace Olvex
