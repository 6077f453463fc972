#include "Olvex/PrivateSource/WriterImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/DelimiterSet.h"
#include "Olvex/PrivateSource/XMLCharacters.h"

#include <algorithm>
#include <string>

namespace Olvex {

namespace {

[[noreturn]] void ThrowError(const wchar_t* message) { throw QelBase::ExceptionImpl<Olvex::Exception>(message); }

// The characters that an operation may have to change. All are ASCII, so a
// wide character above the table is never one of them, whatever its low byte.
// A reader turns a CR in text into a LF, and a TAB, LF or CR in an attribute
// value into a space, so those are written as references to reach it intact.
constexpr DelimiterSet sTextStops("&<>\f\r");
constexpr DelimiterSet sAttributeValueStops("\"&<\t\n\r");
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

template <class CharType> bool IsWhitespace(const CharType* begin, const CharType* end)
{
    return std::all_of(begin, end, [](CharType c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

// Opens every operation that produces text. A writer without a destination
// is refused before anything changes. However the operation ends, pending is
// left empty: text of a call whose destination failed must not turn up in
// front of the next call's text.
template <class WriterInterface, class DestinationInterface, class CharType>
class WriterImpl<WriterInterface, DestinationInterface, CharType>::CallScope {
public:
    explicit CallScope(WriterImpl& writer) : writer(writer)
    {
        if (!writer.destination)
            ThrowError(L"Writer has no destination");
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() { writer.pending.Clear(); }

private:
    WriterImpl& writer;
};

template <class WriterInterface, class DestinationInterface, class CharType>
WriterImpl<WriterInterface, DestinationInterface, CharType>::WriterImpl(DestinationInterface* destination)
    : destination(destination), startTagOpen(false), breakBeforeEndTag(false), indent(false),
      requireWellFormedness(false), written(false), documentElementStarted(false), trailingBrackets(0)
{
}

template <class WriterInterface, class DestinationInterface, class CharType>
WriterImpl<WriterInterface, DestinationInterface, CharType>::~WriterImpl() = default;

// Anything passed on ends a run of text, and with it the brackets that
// ended the run; a refused call passes nothing on, so it leaves them.
template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Send(const CharType* data, std::size_t length)
{
    trailingBrackets = 0;
    written = true;
    destination->OutputChunk(data, length);
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::PassOnPending()
{
    if (pending.GetLength() == 0)
        return;
    Send(pending.GetData(), pending.GetLength());
    pending.Clear();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::CloseStartTag()
{
    if (startTagOpen)
        pending.Append('>');
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::AppendLineBreak(std::size_t depth)
{
    pending.Append('\n');
    pending.Append(depth, '\t');
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::StartElement(const CharType* name)
{
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    if (requireWellFormedness) {
        RequireName(name, nameEnd);
        if (openElements.empty() && documentElementStarted)
            ThrowError(L"Only one document element allowed.");
        attributeNames.clear();
    }
    CloseStartTag();
    // The document element starts where the caller's text left off.
    if (indent && !openElements.empty())
        AppendLineBreak(openElements.size());
    pending.Append('<');
    pending.Append(name, static_cast<std::size_t>(nameEnd - name));
    startTagOpen = true;
    breakBeforeEndTag = false;
    documentElementStarted = true;
    openElements.emplace_back(name, nameEnd);
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Attribute(const CharType* name, const CharType* value)
{
    CallScope scope(*this);
    const CharType* nameEnd = EndOf(name);
    const CharType* end = EndOf(value);
    if (requireWellFormedness) {
        if (!startTagOpen)
            ThrowError(L"Attribute outside a start tag.");
        RequireName(name, nameEnd);
        RequireChars(value, end);
        if (!attributeNames.emplace(name, nameEnd).second)
            ThrowError(L"Duplicate attribute.");
    }
    pending.Append(' ');
    pending.Append(name, static_cast<std::size_t>(nameEnd - name));
    Append(sEqualDoubleQuote);
    const CharType* run = value;
    for (;;) {
        const CharType* stop = sAttributeValueStops.Find(run, end);
        pending.Append(run, static_cast<std::size_t>(stop - run));
        if (stop == end)
            break;
        switch (*stop) {
        case '"': Append(sDoubleQuoteEscaped); break;
        case '&': Append(sAmpersandEscaped); break;
        case '<': Append(sLessThanEscaped); break;
        case '\t': Append(sTabEscaped); break;
        case '\n': Append(sLineFeedEscaped); break;
        default: Append(sCarriageReturnEscaped); break;
        }
        run = stop + 1;
    }
    pending.Append('"');
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Characters(const CharType* text)
{
    // Brackets that ended the previous call count when this call continues
    // the same run of text: "]]" then ">" must not come out as "]]>", which
    // would end the document's well-formedness. Any other call ends the run.
    const std::size_t carried = trailingBrackets;
    CallScope scope(*this);
    const CharType* end = EndOf(text);
    if (requireWellFormedness) {
        RequireChars(text, end);
        if (openElements.empty() && !IsWhitespace(text, end))
            ThrowError(L"Text outside the document element.");
    }
    CloseStartTag();
    startTagOpen = false;
    const auto bracketsBefore = [text, carried](const CharType* at) {
        std::size_t count = 0;
        while (count < 2 && at - count > text && at[-1 - static_cast<std::ptrdiff_t>(count)] == ']')
            ++count;
        return count == static_cast<std::size_t>(at - text) ? count + carried : count;
    };
    const CharType* run = text;
    const CharType* stop = text;
    for (;; ++stop) {
        stop = sTextStops.Find(stop, end);
        if (stop == end)
            break;
        // Only ">" that would complete "]]>" needs escaping. Outside the
        // document element a reference is not allowed and no reader reports
        // what stands there, so a CR stays as it is.
        if ((*stop == '>' && bracketsBefore(stop) < 2) || (*stop == '\r' && openElements.empty()))
            continue;
        pending.Append(run, static_cast<std::size_t>(stop - run));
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
    pending.Append(run, static_cast<std::size_t>(end - run));
    PassOnPending();
    trailingBrackets = bracketsBefore(end);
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
    if (indent && !openElements.empty())
        AppendLineBreak(openElements.size());
    Append(sCommentOpen);
    const CharType* run = text;
    const CharType* stop = text;
    for (;; ++stop) {
        stop = sCommentStops.Find(stop, end);
        if (stop == end)
            break;
        if (stop != text && stop[-1] == '-') {
            pending.Append(run, static_cast<std::size_t>(stop - run));
            pending.Append(' ');
            run = stop;
        }
    }
    pending.Append(run, static_cast<std::size_t>(end - run));
    if (end != text && end[-1] == '-')
        pending.Append(' ');
    Append(sCommentClose);
    breakBeforeEndTag = true;
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::EndElement(const CharType* name)
{
    CallScope scope(*this);
    if (openElements.empty())
        ThrowError(L"Extra closing tag");
    if (openElements.back() != name)
        ThrowError(L"Non-matching closing tag");
    openElements.pop_back();
    if (startTagOpen) {
        startTagOpen = false;
        breakBeforeEndTag = true;
        Output(sSlashGreaterThan);
        return;
    }
    // An element that held only text ends on the line of its text.
    if (indent && breakBeforeEndTag)
        AppendLineBreak(openElements.size());
    breakBeforeEndTag = true;
    Append(sLessThanSlash);
    pending.Append(name, std::char_traits<CharType>::length(name));
    pending.Append('>');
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
        pending.Append('\n');
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::EnableIndent(bool enable)
{
    indent = enable;
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::RequireWellFormedness(bool require)
{
    requireWellFormedness = require;
    attributeNames.clear();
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
