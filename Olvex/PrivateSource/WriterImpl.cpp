#include "Olvex/PrivateSource/WriterImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/DelimiterSet.h"

#include <string>

namespace Olvex {

namespace {

[[noreturn]] void ThrowError(const wchar_t* message) { throw QelBase::ExceptionImpl<Olvex::Exception>(message); }

// The characters that an operation may have to change. All are ASCII, so a
// wide character above the table is never one of them, whatever its low byte.
constexpr DelimiterSet sTextStops("&<>\f");
constexpr DelimiterSet sAttributeValueStops("\"&<");
constexpr DelimiterSet sCommentStops("-");

template <class CharType> const CharType* EndOf(const CharType* text)
{
    return text + std::char_traits<CharType>::length(text);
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
        writer.trailingBrackets = 0;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() { writer.pending.Clear(); }

private:
    WriterImpl& writer;
};

template <class WriterInterface, class DestinationInterface, class CharType>
WriterImpl<WriterInterface, DestinationInterface, CharType>::WriterImpl(DestinationInterface* destination)
    : destination(destination), startTagOpen(false), breakBeforeEndTag(false), indent(false), trailingBrackets(0)
{
}

template <class WriterInterface, class DestinationInterface, class CharType>
WriterImpl<WriterInterface, DestinationInterface, CharType>::~WriterImpl() = default;

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::PassOnPending()
{
    if (pending.GetLength() == 0)
        return;
    destination->OutputChunk(pending.GetData(), pending.GetLength());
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
    CloseStartTag();
    // The document element starts where the caller's text left off.
    if (indent && !openElements.empty())
        AppendLineBreak(openElements.size());
    pending.Append('<');
    pending.Append(name, std::char_traits<CharType>::length(name));
    startTagOpen = true;
    breakBeforeEndTag = false;
    openElements.emplace_back(name);
    PassOnPending();
}

template <class WriterInterface, class DestinationInterface, class CharType>
void WriterImpl<WriterInterface, DestinationInterface, CharType>::Attribute(const CharType* name, const CharType* value)
{
    CallScope scope(*this);
    pending.Append(' ');
    pending.Append(name, std::char_traits<CharType>::length(name));
    Append(sEqualDoubleQuote);
    const CharType* end = EndOf(value);
    const CharType* run = value;
    for (;;) {
        const CharType* stop = sAttributeValueStops.Find(run, end);
        pending.Append(run, static_cast<std::size_t>(stop - run));
        if (stop == end)
            break;
        switch (*stop) {
        case '"': Append(sDoubleQuoteEscaped); break;
        case '&': Append(sAmpersandEscaped); break;
        default: Append(sLessThanEscaped); break;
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
    CloseStartTag();
    startTagOpen = false;
    const auto bracketsBefore = [text, carried](const CharType* at) {
        std::size_t count = 0;
        while (count < 2 && at - count > text && at[-1 - static_cast<std::ptrdiff_t>(count)] == ']')
            ++count;
        return count == static_cast<std::size_t>(at - text) ? count + carried : count;
    };
    const CharType* end = EndOf(text);
    const CharType* run = text;
    const CharType* stop = text;
    for (;; ++stop) {
        stop = sTextStops.Find(stop, end);
        if (stop == end)
            break;
        // Only ">" that would complete "]]>" needs escaping.
        if (*stop == '>' && bracketsBefore(stop) < 2)
            continue;
        pending.Append(run, static_cast<std::size_t>(stop - run));
        PassOnPending();
        switch (*stop) {
        case '&': Output(sAmpersandEscaped); break;
        case '<': Output(sLessThanEscaped); break;
        case '\f': Output(sFormFeedEscaped); break;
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
    CloseStartTag();
    startTagOpen = false;
    if (indent && !openElements.empty())
        AppendLineBreak(openElements.size());
    Append(sCommentOpen);
    // "--" may not occur inside a comment and "-" may not end one, so
    // hyphens are kept apart by spaces.
    const CharType* end = EndOf(text);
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
void WriterImpl<WriterInterface, DestinationInterface, CharType>::RawCharacters(const CharType* text)
{
    CallScope scope(*this);
    CloseStartTag();
    startTagOpen = false;
    PassOnPending();
    destination->OutputChunk(text, std::char_traits<CharType>::length(text));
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
