// The parser's core: the resumable states, one per position in the grammar,
// the fast paths that read a start tag, an end tag, a CDATA section or a run
// of text that has arrived whole and deliver their events, the delivery of
// text in runs, and the expansion of entity references. It owns the stack of
// states, the partial token being read (text, attribute name, target) and
// the marks that locate events and errors. It calls down into the rooms it
// stands on and none calls back: the input is XMLBuffer's; a whole start tag
// is found by StartTagScan and the bytes of other whole tokens by
// WholeTokenScans; text pieces are cut by TextPieces; a reference the states
// read is ReferenceReading's; the declaration of the document type is
// gathered by DocumentTypeGathering and read by DocumentType; namespaced tags
// are NamespacedTag's (on NamespaceScope).

#include "Olvex/PrivateSource/XMLParser.h"

#include "Olvex/PrivateSource/AttributeValueNormalizer.h"

#include "Olvex/Encodings.h"
#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/StartTagScan.h"
#include "Olvex/PrivateSource/WholeTokenScans.h"
#include "Olvex/PrivateSource/XMLCharacters.h"
#include "Olvex/PrivateSource/XMLDeclaration.h"
#include "Qel/QelBase.h"

#include <algorithm>
#include <cstring>

namespace Olvex {

using StartTagScan::sAttributeNameDelimiters;
using StartTagScan::sDoubleQuotedValueDelimiters;
using StartTagScan::sOpeningTagNameDelimiters;
using StartTagScan::sSingleQuotedValueDelimiters;
using WholeTokenScans::IsAllWhitespace;
using WholeTokenScans::ReferenceAtOnce;

namespace {

constexpr DelimiterSet sClosingTagNameDelimiters("> \t\n\r");
// A run of text may be long: it is gathered as chunks arrive.
constexpr DelimiterSet sTextDelimiters("<&", DelimiterSet::GATHERED_OVER_CHUNKS);
// With well-formedness required, "]" may begin "]]>", which text must not hold.
constexpr DelimiterSet sCheckedTextDelimiters("<&]", DelimiterSet::GATHERED_OVER_CHUNKS);
constexpr DelimiterSet sTargetDelimiters("? \t\n\r");
constexpr DelimiterSet sEntityNameDelimiters("; \t\n\r<&>");

[[noreturn]] void ThrowError(const wchar_t* message) { throw QelBase::ExceptionImpl<Olvex::Exception>(message); }

} // namespace

XMLParser::XMLParser(UTF8EventHandler* handler, const char* encoding, bool skipIgnorableWhitespace,
                     bool allowMultipleDocumentElements)
    : XMLParser(static_cast<EventSink*>(nullptr), encoding, skipIgnorableWhitespace, allowMultipleDocumentElements)
{
    ownSink.reset(new HandlerSink(handler));
    sink = ownSink.get();
}

XMLParser::XMLParser(EventSink* sink, const char* encoding, bool skipIgnorableWhitespace,
                     bool allowMultipleDocumentElements)
    : errorState(false), skipIgnorableWhitespace(skipIgnorableWhitespace),
      allowMultipleDocumentElements(allowMultipleDocumentElements), requireWellFormedness(false),
      checkDeclaredEncoding(encoding == nullptr), maximumTokenSize(NoLimit), maximumDepth(NoLimit),
      markNames(false), checkedStates(false), plainText(true), gatherReferences(true),
      sink(sink), jumpBuffer(), buffer(jumpBuffer, encoding), documentElementSeen(false),
      reporting(Reporting::INPUT_END), eventMark(nullptr), normalizeAttributeValues(false), valueLiteralStart(0),
      allowDocumentType(false), documentTypeSeen(false), documentType(nullptr), root(this),
      carriedRunStart(nullptr), skippingInStartedTag(false), tagDefaults(nullptr), namespaces(nullptr),
      namespacedTag(buffer, elementNames, tagStart, eventMark, errorPlace, tagAttributes, gatherArea.get())
{
    buffer.Hold(tagStart);
    buffer.Hold(textStart);
    buffer.Hold(nameStart);
    buffer.Hold(referenceStart);
    buffer.Hold(errorPlace);
    states.reserve(3);
    states.push_back(&XMLParser::Parse_DocumentLevel);
    text.reserve(1000);
    attributeName.reserve(30);
}

XMLParser::~XMLParser() = default;

void XMLParser::RequireWellFormedness(bool require)
{
    requireWellFormedness = require;
    buffer.RequireWellFormedness(require);
    SettleModes();
}

bool XMLParser::ParseChunk(const void* data, unsigned long length, bool final)
{
    if (errorState)
        ThrowError(L"Parser is in error state.");
    // Bytes held for a declared encoding are decoded at the end all the same.
    if ((data && length > 0) || (final && buffer.AwaitsDeclaration())) {
        // A decoding error is found where the text decoded so far ends.
        namespacedTag.KeepMarks();
        reporting = Reporting::DECODED_END;
        buffer.AppendChunk(data, length, final);
        reporting = Reporting::INPUT_END;
        if (RunStates()) {
            stoppedInFinalChunk = final;
            return true;
        }
        RaiseDecodingError();
    }
    FinishInput(final);
    return false;
}

bool XMLParser::Resume()
{
    if (errorState)
        ThrowError(L"Parser is in error state.");
    if (ReadWholeTokens())
        return true;
    if (RunStates())
        return true;
    RaiseDecodingError();
    FinishInput(stoppedInFinalChunk);
    return false;
}

// The states have read everything decoded; if decoding stopped at a bad
// character, this is where the input fails.
void XMLParser::RaiseDecodingError()
{
    reporting = Reporting::DECODED_END;
    buffer.RaiseDeferredError();
    reporting = Reporting::INPUT_END;
}

void XMLParser::FinishInput(bool final)
{
    if (!final)
        return;
    reporting = Reporting::DECODED_END;
    buffer.RaiseIncompleteCharacter();
    reporting = Reporting::INPUT_END;
    if (!(buffer.AllInputConsumed() && states.size() == 1))
        ThrowError(L"Malformed XML.");
    if (requireWellFormedness && !documentElementSeen)
        ThrowError(L"No document element.");
}

// Runs states until one suspends (the buffer jumps back here), throws, or
// leaves its grammar position after a stop was requested. The jump point is
// armed once per run: a suspension always ends the run.
//
// A state that hands over to the next one within a tag may call it directly
// after replacing itself (HandOver), sparing a trip through this loop; that is
// the same as returning, since the loop would call the new top next. These
// chains never lead back to a state already in them, so the stack stays
// shallow.
bool XMLParser::RunStates()
{
    stopRequested = false;
    if (setjmp(jumpBuffer) != 0)
        return false;
    try {
        for (;;) {
            const State top = states.back();
            // For the pull reader, content is read one position at a time,
            // so that the parser stops after the first that gives an event.
            if (records && (top == &XMLParser::Parse_ElementLevel<true> || top == &XMLParser::Parse_ElementLevel<false>))
                ReadOnceAtElementLevel();
            else
                (this->*top)();
            if (stopRequested)
                return true;
        }
    } catch (...) {
        NoteFailure();
        throw;
    }
}

void XMLParser::NoteFailure()
{
    errorState = true;
    // Neither a handler's nor located by the state: where the parser was.
    if (!eventMark && reporting == Reporting::INPUT_END) {
        errorPlace.Set(buffer.Here());
        reporting = Reporting::ERROR;
    }
}

// After a stop, the tokens at element level that lie whole in the buffer
// are read by ReadTokenAtOnce, where nothing can suspend, so without the
// jump point of the states: until one delivers an event, or the next is not
// of that kind.
template <bool checked> bool XMLParser::ReadAtOnce()
{
    try {
        while (states.back() == &XMLParser::Parse_ElementLevel<checked>) {
            if (!ReadTokenAtOnce<checked>())
                break;
            if (stopRequested && !records->ReadsAhead())
                return true;
        }
    } catch (...) {
        NoteFailure();
        throw;
    }
    return stopRequested;
}

// A start tag, an end tag or a run of text before markup, read as the states
// read one that lies whole in the buffer, or whitespace to skip before
// markup; false, with nothing read, for anything else, which the states read.
template <bool checked> bool XMLParser::ReadTokenAtOnce()
{
    if (!text.empty() || buffer.UnreadLength() < 2)
        return false;
    const char* const p = buffer.Unread();
    if (p[0] == '<') {
        tagStart.Set(buffer.Here());
        if (p[1] == '/')
            return CloseElementAtOnce<checked, true>();
        return p[1] != '!' && p[1] != '?' && ReadStartTagAtOnce<checked, true>();
    }
    if (p[0] == '&' || (checked && !plainText))
        return false;
    if ((!checked || !carriedRunStart) && SkipWhitespaceBeforeMarkup())
        return true;
    textStart.Set(buffer.Here());
    Token run;
    if (!buffer.FindRun(sTextDelimiters, run.data, run.length)) {
        // The run goes on past the text: what was scanned is taken as the
        // states would take it, so that they do not scan it again.
        buffer.TakeRest(text);
        return true;
    }
    run.gathered = false;
    if (checked)
        LimitTokenSize(run.length, textStart);
    if (*buffer.Unread() == '<')
        DeliverRun<true>(run);
    else if (!checked)
        GatherReferencesAtOnce<false, true>(run.data, run.length);
    else if (gatherReferences)
        GatherReferencesAtOnce<true, true>(run.data, run.length);
    else
        text.append(run.data, run.length);
    return true;
}

Location XMLParser::GetLocation()
{
    if (eventMark)
        return buffer.Resolve(*eventMark);
    switch (reporting) {
    case Reporting::ERROR: return buffer.Resolve(errorPlace);
    case Reporting::DECODED_END: return buffer.DecodedEndLocation();
    case Reporting::INPUT_END: break;
    }
    return buffer.EndOfInputLocation();
}

bool XMLParser::IsInStartTag() const
{
    // A tag's states lie on top, under a reference's at most.
    const State top = states.back();
    if (top == &XMLParser::Parse_ElementLevel<true> || top == &XMLParser::Parse_ElementLevel<false>)
        return false;
    static const State sTagStates[] = {
        &XMLParser::Parse_ElementOpeningTagName<true>,       &XMLParser::Parse_ElementOpeningTagName<false>,
        &XMLParser::Parse_ElementOpeningTagAfterName<true>,  &XMLParser::Parse_ElementOpeningTagAfterName<false>,
        &XMLParser::Parse_AttributeName<true>,               &XMLParser::Parse_AttributeName<false>,
        &XMLParser::Parse_AttributeEqualSign<true>,          &XMLParser::Parse_AttributeEqualSign<false>,
        &XMLParser::Parse_AttributeValue<true>,              &XMLParser::Parse_AttributeValue<false>,
        &XMLParser::Parse_AttributeDoubleQuotedValue<true>,  &XMLParser::Parse_AttributeDoubleQuotedValue<false>,
        &XMLParser::Parse_AttributeSingleQuotedValue<true>,  &XMLParser::Parse_AttributeSingleQuotedValue<false>,
        &XMLParser::Parse_AfterAttributeValue,
    };
    for (const State state : states)
        for (const State tagState : sTagStates)
            if (state == tagState)
                return true;
    return false;
}

std::size_t XMLParser::HeldBytes() const
{
    return buffer.HeldBytes() + text.capacity() + attributeName.capacity() + references.HeldBytes()
           + processingTarget.capacity() + namespacedTag.HeldBytes() + elementNames.HeldBytes()
           + states.capacity() * sizeof(State) + GatherAreaSize;
}

// At the read position, or ahead characters after it.
void XMLParser::Fail(const wchar_t* message, std::size_t ahead)
{
    errorPlace.Set(buffer.Here() + ahead);
    reporting = Reporting::ERROR;
    ThrowError(message);
}

void XMLParser::Fail(const wchar_t* message, const HeldMark& at)
{
    LocateError(at);
    ThrowError(message);
}

// Most tokens arrive whole and are used where they lie, which spares copying
// them; only a token that a chunk boundary or a reference interrupts is
// gathered in text, which may suspend.
//
// The delimiter set is a template argument so that each state's scan is
// compiled for its own constant set.
//
// A limited token is measured before more of it is gathered, so one too long
// fails once the limit is passed, not after the rest has been read.
template <const DelimiterSet& delimiters> XMLParser::Token XMLParser::ReadToken(const HeldMark* limited)
{
    Token token;
    if (text.empty() && buffer.FindRun(delimiters, token.data, token.length)) {
        token.gathered = false;
    } else {
        if (limited)
            LimitTokenSize(text.size(), *limited);
        buffer.GetDelimitedCharacters(text, delimiters);
        token = {&text[0], text.size(), true};
    }
    if (limited)
        LimitTokenSize(token.length, *limited);
    return token;
}

template <const DelimiterSet& delimiters> XMLParser::Token XMLParser::ReadName()
{
    Token token;
    if (requireWellFormedness && text.empty() && buffer.FindAsciiName(delimiters, token.data, token.length)) {
        token.gathered = false;
        LimitTokenSize(token.length, nameStart);
        return token;
    }
    token = ReadToken<delimiters>(&nameStart);
    if (requireWellFormedness)
        CheckName(token);
    return token;
}

void XMLParser::FailTooLong(const HeldMark& start) { Fail(L"Token is longer than the maximum size.", start); }

// Gathers a token that ends at delimiter, failing at start once it is longer
// than the maximum.
template <class Delimiter>
void XMLParser::GatherLimited(std::string& accumulator, const Delimiter& delimiter, const HeldMark& start)
{
    LimitTokenSize(accumulator.size(), start);
    buffer.GetDelimitedCharacters(accumulator, delimiter);
    LimitTokenSize(accumulator.size(), start);
}

// Hands token to call, NUL-terminated: a token in the buffer by overwriting
// its delimiter for the length of the call; a gathered one already ends in
// the string's own terminator.
template <class Call> void XMLParser::WithTerminated(const Token& token, Call call)
{
    CallTerminated(token.data, token.length, call);
}

template <bool checked> void XMLParser::ReturnToEnclosingLevel()
{
    if (elementNames.depth > 0)
        ReplaceState(&XMLParser::Parse_ElementLevel<checked>);
    else
        PopState();
}

template <bool checked> void XMLParser::ReportText()
{
    if (text.empty())
        return;
    if (checked) {
        ReportGatheredText();
        return;
    }
    if (!(skipIgnorableWhitespace && IsAllWhitespace(text.data(), text.size())))
        Deliver(textStart, [this] { OfferText(); });
    text.clear();
}

// The text gathered goes out whole, and is cleared after: the receiver may
// take the string (GatheredText).
void XMLParser::OfferText()
{
    offeringText = true;
    sink->Characters(Span(text));
    offeringText = false;
}

void XMLParser::ReportGatheredText()
{
    if (carriedRunStart) {
        ReportCarriedRun();
        return;
    }
    if (pieces.Size()) {
        // Only a run that fits one piece is dropped for being whitespace.
        if (pieces.RunStarted() || text.size() > pieces.Size()
            || !(skipIgnorableWhitespace && IsAllWhitespace(text.data(), text.size())))
            DeliverPieces(&text[0], text.size(), true);
        pieces.SetRunStarted(false);
    } else {
        LimitTokenSize(text.size(), textStart);
        if (!(skipIgnorableWhitespace && IsAllWhitespace(text.data(), text.size())))
            Deliver(textStart, [this] { OfferText(); });
    }
    text.clear();
}

// A run that began in the document, reported by the parser of an entity's
// text, is located where it began.
void XMLParser::ReportCarriedRun()
{
    root->eventMark = carriedRunStart;
    carriedRunStart = nullptr;
    ReportText();
    root->eventMark = &root->referenceStart;
}

// The run gathered so far goes out in pieces while it is longer than one,
// or, without pieces, must stay within the maximum token size.
void XMLParser::BoundGatheredText()
{
    if (!pieces.Size())
        LimitTokenSize(text.size(), textStart);
    else if (text.size() > pieces.Size())
        DeliverPiecesOfText();
}

// With text pieces, hands over the run gathered so far while more than a
// piece of it is there; the rest waits for the run to go on or to end.
void XMLParser::DeliverPiecesOfText()
{
    if (carriedRunStart)
        root->eventMark = carriedRunStart;
    const std::size_t delivered = DeliverPieces(&text[0], text.size(), false);
    if (carriedRunStart)
        root->eventMark = &root->referenceStart;
    if (delivered) {
        pieces.SetRunStarted(true);
        text.erase(0, delivered);
    }
}

// Each piece goes out at the run's mark.
std::size_t XMLParser::DeliverPieces(char* data, std::size_t length, bool whole)
{
    return pieces.Deliver(data, length, whole,
                          [this](TextSpan text) { Deliver(textStart, [&] { sink->Characters(text); }); });
}

// A predefined entity or a character reference of a character that XML
// allows, lying whole in the buffer after its "&" (the usual kind), joins
// text at once, sparing the states of references. Anything else returns false
// with nothing changed, and goes through those states, which wait for more
// input, expand entities, and find and locate every error.
bool XMLParser::AppendReferenceAtOnce()
{
    char replacement[4];
    char* out = replacement;
    const std::size_t length = ReferenceAtOnce(buffer.Unread(), buffer.UnreadLength(), out, maximumTokenSize);
    if (!length)
        return false;
    text.append(replacement, static_cast<std::size_t>(out - replacement));
    buffer.Advance(length);
    return true;
}
// Text from a reference that ReferenceAtOnce knows up to the next markup, in
// one pass, with the buffer at the reference's "&": the run read before it
// (the prefix, which lies right before the "&") and what follows, runs and references, are decoded into gatherArea.
// Plain, text that began with the prefix and ends before a "<" goes out from
// there, as the states would report it at the "<"; otherwise what was decoded
// joins text, and the states go on from the first thing not read (a reference
// they must read, the end of the buffer and, with well-formedness required, a
// "]"). When the first reference is not of that kind, only the prefix joins
// text and false is returned.
template <bool checked, bool recording>
bool XMLParser::GatherReferencesAtOnce(const char* prefix, std::size_t prefixLength)
{
    const char* const start = buffer.Unread();
    const char* const end = start + buffer.UnreadLength();
    char* const area = gatherArea.get();
    // Room for a 16-byte step, a reference and the terminator.
    constexpr std::size_t room = 16 + 4 + 1;
    if (prefixLength > GatherAreaSize - room) {
        text.append(prefix, prefixLength);
        prefixLength = 0;
    }
    if (prefixLength)
        std::memcpy(area, prefix, prefixLength);
    char* out = area + prefixLength;
    const std::size_t length = ReferenceAtOnce(start, buffer.UnreadLength(), out, maximumTokenSize);
    if (!length) {
        text.append(area, prefixLength);
        return false;
    }
    const bool stopAtBrackets = checked && requireWellFormedness;
    const char* const p
        = WholeTokenScans::CopyTextWithReferences(start + length, end, out, area, area + GatherAreaSize - room, text,
                                                  stopAtBrackets ? sCheckedTextDelimiters : sTextDelimiters,
                                                  stopAtBrackets, maximumTokenSize);
    buffer.Advance(static_cast<std::size_t>(p - start));
    const auto gathered = static_cast<std::size_t>(out - area);
    // Checked, the states report the text, in pieces or carried over as the
    // options ask.
    if (!checked && text.empty() && p != end && *p == '<') {
        *out = '\0';
        if (skipIgnorableWhitespace && IsAllWhitespace(area, gathered))
            return true;
        if (recording)
            RecordText(records->Gathered(TextSpan{area, gathered}));
        else
            Deliver(textStart, [&] { sink->Characters(TextSpan{area, gathered}); });
    } else {
        text.append(area, gathered);
    }
    return true;
}

template <bool checked, bool recording> void XMLParser::EndInnermostElement()
{
    if (checked && namespaces) {
        namespacedTag.EndElement(*namespaces, *sink);
        return;
    }
    const TextSpan name{elementNames.Innermost(), elementNames.InnermostLength()};
    if (recording) {
        // The name stays in the stack until the next element opens, after
        // the parser stops.
        records->AddEnd(name, tagStart);
        stopRequested = true;
    } else {
        Deliver(tagStart, [&] { sink->EndElement(name); });
    }
    elementNames.Pop();
}

// A whole run of text goes out from where it lies, unless it is whitespace
// to skip.
template <bool recording> void XMLParser::DeliverRun(const Token& run)
{
    if (skipIgnorableWhitespace && IsAllWhitespace(run.data, run.length))
        return;
    if (recording)
        RecordText(records->Kept(run.data, run.length));
    else
        WithTerminated(run, [this](TextSpan text) { Deliver(textStart, [&] { sink->Characters(text); }); });
}

// Text that stays where it lies, terminated, until the parser reads on.
void XMLParser::RecordText(TextSpan text)
{
    records->AddText(text, textStart);
    stopRequested = true;
}
// A start tag that lies whole in the buffer, with at most
// AttributesReadAtOnce attributes and only references that ReferenceAtOnce
// knows in its values (the usual kind), is found in one pass by StartTagScan
// and its events delivered from where it lies (a value with references from
// gatherArea), sparing the states of tags their hand-overs and copies.
// Anything else, every fault included, returns false before any event, with
// nothing changed, and goes through those states, which read it exactly as
// before.
//
// Checked, it also leaves to the states every tag that a check or a limit
// might refuse: a name beyond ASCII, a repeated name, a tag longer than the
// maximum token size, an element too deep, attributes without whitespace
// between them, and the tags of a document with a document type. The strict
// reading has an instantiation of its own, where those checks are constant.
template <bool checked, bool recording> bool XMLParser::ReadStartTagAtOnce()
{
    if constexpr (checked)
        return requireWellFormedness ? ReadStartTagAtOnce<true, true, recording>()
                                     : ReadStartTagAtOnce<true, false, recording>();
    else
        return ReadStartTagAtOnce<false, false, recording>();
}

template <bool checked, bool strict, bool recording> bool XMLParser::ReadStartTagAtOnce()
{
    if (checked && (documentType || elementNames.depth >= maximumDepth))
        return false;
    char* const begin = const_cast<char*>(buffer.Unread());
    StartTagScan::Tag tag;
    if (!StartTagScan::Scan<checked, strict>(begin, begin + buffer.UnreadLength(), tagAttributes, gatherArea,
                                             GatherAreaSize, maximumTokenSize, normalizeAttributeValues, tag))
        return false;
    if (checked && namespaces)
        WithNamespacedTag([&] {
            namespacedTag.DeliverAtOnce(*namespaces, *sink, tag.nameLength, tag.attributeCount, tag.length);
        });
    else if (recording)
        RecordStartTag(tag.name, tag.nameLength, tag.attributeCount);
    else
        DeliverStartTag(tag.name, tag.nameLength, tag.attributeCount);
    buffer.Advance(tag.length);
    if (tag.empty) {
        EndInnermostElement<checked, recording>();
        ReturnToEnclosingLevel<checked>();
    }
    return true;
}

// A CDATA section that has arrived whole goes out from where it lies, as a
// run of text before markup does. In pieces, beyond the maximum token size
// and in a document with a document type, it is left to its state.
template <bool checked> bool XMLParser::ReadCDATAAtOnce()
{
    if (checked && (pieces.Size() || documentType))
        return false;
    char* const begin = const_cast<char*>(buffer.Unread()) + 9;
    const char* const end = begin + (buffer.UnreadLength() - 9);
    const char* p = begin;
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, ']', static_cast<std::size_t>(end - p)));
        if (!p || end - p < 3)
            return false;
        if (p[1] == ']' && p[2] == '>')
            break;
        ++p;
    }
    const auto length = static_cast<std::size_t>(p - begin);
    if (checked && length > maximumTokenSize)
        return false;
    if (length)
        DeliverRun(Token{begin, length, false});
    buffer.Advance(9 + length + 3);
    return true;
}

// An end tag that has arrived whole and names the innermost element right
// up to its ">" closes it at once. Anything else is left to the states of
// end tags, as are the tags in an entity's text, whose outermost element is
// not named.
template <bool checked, bool recording> bool XMLParser::CloseElementAtOnce()
{
    if (checked && documentType)
        return false;
    const char* p = buffer.Unread();
    const std::size_t length = elementNames.InnermostLength();
    if (buffer.UnreadLength() < length + 3 || std::memcmp(p + 2, elementNames.Innermost(), length) != 0
        || p[length + 2] != '>')
        return false;
    EndInnermostElement<checked, recording>();
    buffer.Advance(length + 3);
    ReturnToEnclosingLevel<checked>();
    return true;
}

// Each token is terminated in place for its call, as the states do; a
// name's delimiter and its value's closing quote are distinct bytes. The
// tag's events share its mark, set once for all of them.
void XMLParser::DeliverStartTag(char* name, std::size_t nameLength, std::size_t attributeCount)
{
    eventMark = &tagStart;
    WithTerminated(Token{name, nameLength, false}, [this](TextSpan terminated) { sink->StartElement(terminated); });
    elementNames.Push(name, nameLength);
    for (std::size_t i = 0; i < attributeCount; ++i) {
        const AttributeSpan& attribute = tagAttributes[i];
        WithTerminated(Token{attribute.name, attribute.nameLength, false}, [&](TextSpan terminatedName) {
            if (!attribute.value) {
                sink->Attribute(terminatedName, TextSpan{gatherArea.get() + attribute.valueOffset, attribute.valueLength});
                return;
            }
            WithTerminated(Token{attribute.value, attribute.valueLength, false},
                           [&](TextSpan terminatedValue) { sink->Attribute(terminatedName, terminatedValue); });
        });
    }
    eventMark = nullptr;
}

// The values with references lie in gatherArea, terminated, until the next
// tag, which comes after the parser stops.
void XMLParser::RecordStartTag(char* name, std::size_t nameLength, std::size_t attributeCount)
{
    records->AddStart(records->Kept(name, nameLength), tagStart);
    elementNames.Push(name, nameLength);
    for (std::size_t i = 0; i < attributeCount; ++i) {
        const AttributeSpan& attribute = tagAttributes[i];
        records->AddAttribute(records->Kept(attribute.name, attribute.nameLength),
                              attribute.value
                                  ? records->Kept(attribute.value, attribute.valueLength)
                                  : records->Gathered(TextSpan{gatherArea.get() + attribute.valueOffset, attribute.valueLength}));
    }
    stopRequested = true;
}

// A reference passed over in a held value reports to the document's parser
// that it lies in a started tag.
void XMLParser::DeliverNamespacedStartTag()
{
    WithNamespacedTag([this] { namespacedTag.Deliver(*namespaces, *sink, root->skippingInStartedTag); });
}

// A reference that does not convert is an error at its "&".
void XMLParser::AppendCharacterReference(bool hexadecimal)
{
    try {
        references.AppendCharacter(hexadecimal, requireWellFormedness, text);
    } catch (...) {
        LocateError(referenceStart);
        throw;
    }
}

void XMLParser::Parse_DocumentLevel()
{
    buffer.SkipWhitespace();
    if (buffer.PeekCharacter(0) != '<')
        Fail(L"Invalid character.");
    tagStart.Set(buffer.Here());
    switch (buffer.PeekCharacter(1)) {
    case '!':
        if (buffer.PeekCharacter(2) == '-' && buffer.PeekCharacter(3) == '-') {
            buffer.Advance(4);
            PushState(&XMLParser::Parse_Comment);
        } else if (allowDocumentType && buffer.MatchLiteral("<!DOCTYPE", 9)) {
            if (documentTypeSeen || documentElementSeen)
                Fail(L"Misplaced document type declaration.", tagStart);
            buffer.Advance(9);
            documentTypeSeen = true;
            documentTypeGathering.Start();
            PushState(&XMLParser::Parse_DocumentType);
        } else {
            buffer.Advance(2);
            PushState(&XMLParser::Parse_DocumentTypeDefinition);
        }
        return;
    case '/':
        buffer.Advance(2);
        PushState(checkedStates ? &XMLParser::Parse_ElementClosingTagName<true>
                                : &XMLParser::Parse_ElementClosingTagName<false>);
        return;
    case '?':
        if (buffer.PeekCharacter(2) == 'x' && buffer.PeekCharacter(3) == 'm' && buffer.PeekCharacter(4) == 'l'
            && XMLBuffer::IsWhitespace(buffer.PeekCharacter(5))) {
            // Strictly, nothing may come before the declaration.
            if (requireWellFormedness && tagStart.position != 0)
                Fail(L"Invalid XML declaration.", tagStart);
            buffer.Advance(6);
            PushState(requireWellFormedness || allowDocumentType ? &XMLParser::Parse_GatheredDeclaration
                                                                 : &XMLParser::Parse_Declaration);
        } else {
            buffer.Advance(2);
            PushState(requireWellFormedness ? &XMLParser::Parse_ProcessingInstructionTarget
                                            : &XMLParser::Parse_ProcessingInstruction);
        }
        return;
    default:
        if (documentElementSeen && !allowMultipleDocumentElements)
            Fail(L"Only one document element allowed.", tagStart);
        buffer.Advance(1);
        documentElementSeen = true;
        PushState(checkedStates ? &XMLParser::Parse_ElementOpeningTagName<true>
                                : &XMLParser::Parse_ElementOpeningTagName<false>);
    }
}

void XMLParser::CheckName(const Token& name)
{
    if (!XMLCharacters::IsName(name.data, name.length))
        Fail(L"Invalid name.", nameStart);
}

template <bool checked> void XMLParser::Parse_ElementOpeningTagName()
{
    if (checked) {
        if (text.empty())
            MarkName();
        if (elementNames.depth >= maximumDepth)
            Fail(L"Element is nested deeper than the maximum depth.", tagStart);
    }
    const Token name = checked ? ReadName<sOpeningTagNameDelimiters>() : ReadToken<sOpeningTagNameDelimiters>(nullptr);
    if (!(checked && namespaces))
        WithTerminated(name, [this](TextSpan terminated) { Deliver(tagStart, [&] { sink->StartElement(terminated); }); });
    elementNames.Push(name.data, name.length);
    text.clear();
    if (checked && namespaces)
        namespacedTag.HoldName(nameStart);
    if (checked) {
        if (documentType)
            tagDefaults = documentType->DefaultsOf(elementNames.Innermost());
        if (requireWellFormedness || tagDefaults)
            attributeNames.Clear();
    }
    HandOver<&XMLParser::Parse_ElementOpeningTagAfterName<checked>>();
}

template <bool checked> void XMLParser::Parse_ElementOpeningTagAfterName()
{
    buffer.SkipWhitespace();
    switch (buffer.PeekCharacter(0)) {
    case '>':
        buffer.Advance(1);
        if (checked && tagDefaults)
            ReportDefaultAttributes();
        if (checked && namespaces)
            DeliverNamespacedStartTag();
        ReplaceState(&XMLParser::Parse_ElementLevel<checked>);
        return;
    case '/':
        if (buffer.PeekCharacter(1) != '>')
            Fail(L"Invalid character.", 1);
        buffer.Advance(2);
        if (checked && tagDefaults)
            ReportDefaultAttributes();
        if (checked && namespaces)
            DeliverNamespacedStartTag();
        EndInnermostElement<checked>();
        ReturnToEnclosingLevel<checked>();
        return;
    default: HandOver<&XMLParser::Parse_AttributeName<checked>>();
    }
}

template <bool checked> void XMLParser::Parse_AttributeName()
{
    if (checked && text.empty())
        MarkName();
    const Token name = checked ? ReadName<sAttributeNameDelimiters>() : ReadToken<sAttributeNameDelimiters>(nullptr);
    const bool strict = checked && requireWellFormedness;
    // The names serve the repeat check and tell which defaults a tag needs.
    if (checked && (strict || tagDefaults)
        && !attributeNames.Insert(name.data, name.length,
                                  name.gathered ? name.length : name.length + buffer.UnreadLength())
        && strict)
        Fail(L"Duplicate attribute.", nameStart);
    // attributeName is empty between attributes: a gathered name is moved
    // over by a swap, one in the buffer copied, since the value may have to
    // wait for the next chunk.
    if (name.gathered)
        attributeName.swap(text);
    else
        attributeName.append(name.data, name.length);
    text.clear();
    if (buffer.PeekCharacter(0) == '=') {
        buffer.Advance(1);
        HandOver<&XMLParser::Parse_AttributeValue<checked>>();
    } else {
        HandOver<&XMLParser::Parse_AttributeEqualSign<checked>>();
    }
}

template <bool checked> void XMLParser::Parse_AttributeEqualSign()
{
    buffer.SkipWhitespace();
    if (buffer.PeekCharacter(0) != '=')
        Fail(L"Invalid character.");
    buffer.Advance(1);
    HandOver<&XMLParser::Parse_AttributeValue<checked>>();
}

template <bool checked> void XMLParser::Parse_AttributeValue()
{
    buffer.SkipWhitespace();
    switch (buffer.PeekCharacter(0)) {
    case '"':
        buffer.Advance(1);
        HandOver<&XMLParser::Parse_AttributeDoubleQuotedValue<checked>>();
        return;
    case '\'':
        buffer.Advance(1);
        HandOver<&XMLParser::Parse_AttributeSingleQuotedValue<checked>>();
        return;
    default: Fail(L"Invalid character.");
    }
}

template <bool checked> void XMLParser::Parse_AttributeDoubleQuotedValue() { ParseQuotedValue<checked>('"'); }

template <bool checked> void XMLParser::Parse_AttributeSingleQuotedValue() { ParseQuotedValue<checked>('\''); }

template <bool checked> void XMLParser::ParseQuotedValue(char quote)
{
    if (normalizeAttributeValues && valueLiteralStart == ReferencePending)
        valueLiteralStart = text.size();
    const HeldMark* limited = checked ? &nameStart : nullptr;
    const Token value = quote == '"' ? ReadToken<sDoubleQuotedValueDelimiters>(limited)
                                     : ReadToken<sSingleQuotedValueDelimiters>(limited);
    const char delimiter = buffer.PeekCharacter(0);
    if (delimiter == quote) {
        buffer.Advance(1);
        if (normalizeAttributeValues) {
            DeliverNormalizedValue(value);
        } else if (checked && namespaces && value.gathered && value.length > NamespacedTag::LongValue) {
            namespacedTag.HoldGatheredAttribute(attributeName, text, nameStart);
        } else if (checked && namespaces) {
            namespacedTag.HoldAttribute(attributeName.data(), attributeName.size(), value.data, value.length,
                                        nameStart);
        } else {
            WithTerminated(value, [this](TextSpan terminated) {
                Deliver(tagStart, [&] { sink->Attribute(Span(attributeName), terminated); });
            });
        }
        attributeName.clear();
        text.clear();
        if (!(checked && requireWellFormedness)) {
            ReplaceState(&XMLParser::Parse_ElementOpeningTagAfterName<checked>);
        } else if (buffer.UnreadLength() == 0) {
            ReplaceState(&XMLParser::Parse_AfterAttributeValue);
        } else {
            // Checked at once when the character after the value is there.
            CheckAfterAttributeValue(buffer.PeekCharacter(0));
            ReplaceState(&XMLParser::Parse_ElementOpeningTagAfterName<true>);
        }
    } else if (delimiter == '&') {
        // The reference's character joins the value, which is gathered from here on.
        if (!value.gathered)
            text.append(value.data, value.length);
        // The literal part ends here; what the reference gives is not
        // replaced, and the value's next literal part starts after it.
        if (normalizeAttributeValues) {
            AttributeValueNormalizer::ReplaceWhitespace(text, valueLiteralStart);
            valueLiteralStart = ReferencePending;
        }
        if (AppendReferenceAtOnce())
            return;
        referenceStart.Set(buffer.Here());
        buffer.Advance(1);
        PushState(&XMLParser::Parse_Entity);
    } else {
        Fail(L"Invalid character.");
    }
}

// Out of line, as only the option calls it. The value is written into text,
// where a value read whole is copied, since its place in the buffer is still
// to be counted for locations.
void XMLParser::DeliverNormalizedValue(const Token& value)
{
    if (value.gathered) {
        AttributeValueNormalizer::ReplaceWhitespace(text, valueLiteralStart);
    } else {
        text.resize(value.length);
        text.resize(AttributeValueNormalizer::ReplaceWhitespace(value.data, value.length, &text[0]));
    }
    valueLiteralStart = 0;
    if (documentType && documentType->IsTokenized(elementNames.Innermost(), attributeName.c_str()))
        AttributeValueNormalizer::CollapseSpaces(text);
    if (namespaces && text.size() > NamespacedTag::LongValue)
        namespacedTag.HoldGatheredAttribute(attributeName, text, nameStart);
    else if (namespaces)
        namespacedTag.HoldAttribute(attributeName.data(), attributeName.size(), text.data(), text.size(), nameStart);
    else
        Deliver(tagStart, [this] { sink->Attribute(Span(attributeName), Span(text)); });
}

// Strictly, whitespace must separate one attribute from the next.
void XMLParser::Parse_AfterAttributeValue()
{
    CheckAfterAttributeValue(buffer.PeekCharacter(0));
    HandOver<&XMLParser::Parse_ElementOpeningTagAfterName<true>>();
}

void XMLParser::CheckAfterAttributeValue(char next)
{
    if (!(XMLBuffer::IsWhitespace(next) || next == '>' || next == '/'))
        Fail(L"Invalid character.");
}

template <bool checked> void XMLParser::Parse_ElementClosingTagName()
{
    const Token name = ReadToken<sClosingTagNameDelimiters>(checked ? &tagStart : nullptr);
    if (elementNames.depth == 0)
        Fail(L"Mismatched closing tag.", tagStart);
    if (elementNames.InnermostLength() != name.length
        || std::memcmp(elementNames.Innermost(), name.data, name.length) != 0)
        Fail(L"Closing tag does not match the opening tag.", tagStart);
    EndInnermostElement<checked>();
    text.clear();
    HandOver<&XMLParser::Parse_ElementClosingTagAfterName<checked>>();
}

template <bool checked> void XMLParser::Parse_ElementClosingTagAfterName()
{
    buffer.SkipWhitespace();
    if (buffer.PeekCharacter(0) != '>')
        Fail(L"Invalid character.");
    buffer.Advance(1);
    ReturnToEnclosingLevel<checked>();
}

// Most of a document is read at element level, so the states' loop goes on
// here while that state lasts, sparing a dispatch for each event.
template <bool checked> void XMLParser::Parse_ElementLevel()
{
    do
        ReadAtElementLevel<checked>();
    while (states.back() == &XMLParser::Parse_ElementLevel<checked>);
}

void XMLParser::ReadOnceAtElementLevel()
{
    if (states.back() == &XMLParser::Parse_ElementLevel<true>)
        ReadAtElementLevel<true>();
    else
        ReadAtElementLevel<false>();
}

template <bool checked> void XMLParser::ReadAtElementLevel()
{
    switch (buffer.PeekCharacter(0)) {
    case '<':
        // Reported before any lookahead, so the run goes out once even when
        // the markup after it has to wait for more input.
        ReportText<checked>();
        tagStart.Set(buffer.Here());
        switch (buffer.PeekCharacter(1)) {
        case '!':
            if (buffer.PeekCharacter(2) == '-' && buffer.PeekCharacter(3) == '-') {
                buffer.Advance(4);
                ReplaceState(&XMLParser::Parse_Comment);
            } else if (buffer.MatchLiteral("<![CDATA[", 9)) {
                textStart = tagStart;
                if (ReadCDATAAtOnce<checked>())
                    return;
                buffer.Advance(9);
                ReplaceState(&XMLParser::Parse_CDATA);
            } else {
                Fail(L"Malformed XML.");
            }
            return;
        case '/':
            if (CloseElementAtOnce<checked>())
                return;
            buffer.Advance(2);
            HandOver<&XMLParser::Parse_ElementClosingTagName<checked>>();
            return;
        case '?':
            buffer.Advance(2);
            ReplaceState(requireWellFormedness ? &XMLParser::Parse_ProcessingInstructionTarget
                                               : &XMLParser::Parse_ProcessingInstruction);
            return;
        default:
            if (ReadStartTagAtOnce<checked>())
                return;
            buffer.Advance(1);
            HandOver<&XMLParser::Parse_ElementOpeningTagName<checked>>();
            return;
        }
    case '&':
        if (text.empty())
            textStart.Set(buffer.Here());
        if (!checked || gatherReferences ? GatherReferencesAtOnce<checked>(nullptr, 0) : AppendReferenceAtOnce())
            return;
        referenceStart.Set(buffer.Here());
        buffer.Advance(1);
        PushState(&XMLParser::Parse_Entity);
        return;
    case ']':
        if (checked && requireWellFormedness) {
            ReplaceState(&XMLParser::Parse_ClosingBrackets);
            return;
        }
        [[fallthrough]];
    default:
        if (!checked)
            ReadPlainText();
        else if (plainText)
            ReadText<sTextDelimiters, false, true>();
        else if (pieces.Size())
            requireWellFormedness ? ReadText<sCheckedTextDelimiters, true, false>()
                                  : ReadText<sTextDelimiters, true, false>();
        else
            ReadText<sCheckedTextDelimiters, false, true>();
    }
}

// In pieces, a run has no length limit.
template <const DelimiterSet& delimiters, bool inPieces, bool limited> void XMLParser::ReadText()
{
    if (text.empty()) {
        if (!inPieces && !carriedRunStart && SkipWhitespaceBeforeMarkup())
            return;
        textStart.Set(buffer.Here());
    } else if (inPieces && text.size() > pieces.Size()) {
        DeliverPiecesOfText();
    }
    const Token run = ReadToken<delimiters>(limited ? &textStart : nullptr);
    if (run.gathered)
        return;
    if (buffer.PeekCharacter(0) == '<') {
        // A whole run before markup goes out at once, as text would be
        // reported at the "<" anyway.
        if (inPieces && run.length > pieces.Size())
            DeliverPieces(run.data, run.length, true);
        else
            DeliverRun(run);
    } else if (!inPieces && gatherReferences && buffer.PeekCharacter(0) == '&') {
        GatherReferencesAtOnce<true>(run.data, run.length);
    } else {
        text.append(run.data, run.length);
    }
}

// Whitespace to skip that lies whole before markup, the indentation of most
// documents, is passed over at once, without the scan for delimiters and the
// look at each byte after it. A run the states would refuse for its length
// is left to them.
bool XMLParser::SkipWhitespaceBeforeMarkup()
{
    // At least the byte the state looked at is there; most runs begin with
    // a byte beyond the space.
    const char* const begin = buffer.Unread();
    if (static_cast<unsigned char>(*begin) > ' ' || !skipIgnorableWhitespace)
        return false;
    const char* const end = begin + buffer.UnreadLength();
    const char* const p = XMLBuffer::WhitespaceEnd(begin, end);
    if (p == begin || p == end || *p != '<' || static_cast<std::size_t>(p - begin) > maximumTokenSize)
        return false;
    buffer.Advance(static_cast<std::size_t>(p - begin));
    return true;
}

// The plain reading of a run: text with references is gathered at once from
// its first reference on.
void XMLParser::ReadPlainText()
{
    if (text.empty()) {
        if (SkipWhitespaceBeforeMarkup())
            return;
        textStart.Set(buffer.Here());
    }
    const Token run = ReadToken<sTextDelimiters>(nullptr);
    if (run.gathered)
        return;
    if (buffer.PeekCharacter(0) == '<')
        DeliverRun(run);
    else
        GatherReferencesAtOnce<false>(run.data, run.length);
}

// A "]" in text, with well-formedness required: it must not begin "]]>".
void XMLParser::Parse_ClosingBrackets()
{
    if (buffer.PeekCharacter(1) == ']' && buffer.PeekCharacter(2) == '>')
        Fail(L"Invalid character sequence ']]>' in text.");
    if (text.empty())
        textStart.Set(buffer.Here());
    text += ']';
    buffer.Advance(1);
    ReplaceState(&XMLParser::Parse_ElementLevel<true>);
}

void XMLParser::Parse_CDATA()
{
    BoundGatheredText();
    buffer.GetDelimitedCharacters(text, ']');
    if (!pieces.Size())
        LimitTokenSize(text.size(), textStart);
    if (buffer.PeekCharacter(1) == ']' && buffer.PeekCharacter(2) == '>') {
        buffer.Advance(3);
        ReportText();
        ReplaceState(ElementLevel());
    } else {
        text += ']';
        buffer.Advance(1);
    }
}

void XMLParser::Parse_Entity()
{
    const char first = buffer.PeekCharacter(0);
    if (first == '#') {
        if (buffer.PeekCharacter(1) == 'x') {
            buffer.Advance(2);
            ReplaceState(&XMLParser::Parse_EntityHex);
        } else {
            buffer.Advance(1);
            ReplaceState(&XMLParser::Parse_EntityDecimal);
        }
        return;
    }
    char replacement;
    if (references.ReadPredefined(buffer, documentType != nullptr, replacement)) {
        text += replacement;
        PopState();
    } else if (documentType) {
        ReplaceState(&XMLParser::Parse_EntityName);
    } else {
        Fail(L"Undefined entity reference.", referenceStart);
    }
}

void XMLParser::Parse_EntityHex()
{
    GatherReference(';');
    buffer.Advance(1);
    AppendCharacterReference(true);
    PopState();
}

void XMLParser::Parse_EntityDecimal()
{
    GatherReference(';');
    buffer.Advance(1);
    AppendCharacterReference(false);
    PopState();
}

void XMLParser::Parse_Comment()
{
    GatherLimited(text, '-', tagStart);
    const char next = buffer.PeekCharacter(1);
    if (next != '-') {
        text += '-';
        text += next;
        buffer.Advance(2);
        return;
    }
    if (buffer.PeekCharacter(2) != '>')
        Fail(L"Invalid character sequence '--' in a comment.");
    buffer.Advance(3);
    Deliver(tagStart, [this] { sink->Comment(Span(text)); });
    text.clear();
    ReturnToEnclosingLevel();
}

// With well-formedness required: the target is a name, but not "xml" in any
// mix of cases, which only the XML declaration at the very start may use, and
// whitespace or the end follows it.
void XMLParser::Parse_ProcessingInstructionTarget()
{
    if (text.empty())
        MarkName();
    const Token target = ReadName<sTargetDelimiters>();
    if (target.length == 3 && (target.data[0] | 0x20) == 'x' && (target.data[1] | 0x20) == 'm'
        && (target.data[2] | 0x20) == 'l')
        Fail(L"Invalid XML declaration.", tagStart);
    processingTarget.assign(target.data, target.length);
    text.clear();
    HandOver<&XMLParser::Parse_ProcessingInstructionAfterTarget>();
}

void XMLParser::Parse_ProcessingInstructionAfterTarget()
{
    if (buffer.PeekCharacter(0) != '?') {
        ReplaceState(&XMLParser::Parse_ProcessingInstruction);
        return;
    }
    if (buffer.PeekCharacter(1) != '>')
        Fail(L"Invalid character.", 1);
    buffer.Advance(2);
    ReportProcessingInstruction();
    ReturnToEnclosingLevel();
}

// Leniently the whole instruction is gathered in text; strictly its target
// was read apart, and text holds what follows it.
void XMLParser::Parse_ProcessingInstruction()
{
    GatherLimited(text, '?', tagStart);
    if (buffer.PeekCharacter(1) == '>') {
        buffer.Advance(2);
        ReportProcessingInstruction();
        text.clear();
        ReturnToEnclosingLevel();
    } else {
        text += '?';
        buffer.Advance(1);
    }
}

// The data starts after the white space that follows the target. Kept out
// of the states, where the strings it may build could not be destroyed.
void XMLParser::ReportProcessingInstruction()
{
    if (!requireWellFormedness) {
        const std::size_t targetEnd = std::min(text.find_first_of(" \t\n\r"), text.size());
        processingTarget.assign(text, 0, targetEnd);
        text.erase(0, targetEnd);
    }
    if (namespaces && processingTarget.find(':') != std::string::npos)
        Fail(L"Colon in a processing instruction target.", tagStart);
    const char* data = XMLBuffer::WhitespaceEnd(text.data(), text.data() + text.size());
    Deliver(tagStart, [&] {
        sink->ProcessingInstruction(Span(processingTarget),
                                    TextSpan{data, static_cast<std::size_t>(text.data() + text.size() - data)});
    });
    processingTarget.clear();
}

void XMLParser::Parse_Declaration()
{
    buffer.SkipWhitespace();
    if (buffer.PeekCharacter(0) == '?' && buffer.PeekCharacter(1) == '>') {
        buffer.Advance(2);
        PopState();
        return;
    }
    buffer.Advance(1);
}

// With well-formedness required, the declaration is gathered whole and then
// checked; with a document type allowed, gathered too, as whether it says
// standalone="yes" decides which references may be passed over.
void XMLParser::Parse_GatheredDeclaration()
{
    GatherLimited(text, '?', tagStart);
    if (buffer.PeekCharacter(1) != '>') {
        text += '?';
        buffer.Advance(1);
        return;
    }
    buffer.Advance(2);
    if (requireWellFormedness)
        CheckDeclaration();
    skippedEntities.SetStandalone(XMLDeclaration::DeclaresStandalone(text.data(), text.size()));
    text.clear();
    PopState();
}

// Kept out of the states: the declared name needs destruction.
void XMLParser::CheckDeclaration()
{
    std::string encoding;
    if (!XMLDeclaration::Read(text.data(), text.size(), encoding))
        Fail(L"Invalid XML declaration.", tagStart);
    if (!encoding.empty() && checkDeclaredEncoding && !buffer.ReadsDeclaredEncoding()
        && !XMLDeclaration::Names(encoding, buffer.GetEncoding()))
        Fail(L"Unsupported encoding.", tagStart);
}

void XMLParser::Parse_DocumentTypeDefinition() { Fail(L"DTD is not supported.", tagStart); }

// The declaration is gathered whole in text and read once complete.
void XMLParser::Parse_DocumentType()
{
    if (documentTypeGathering.Gather(buffer, text, maximumTokenSize) == DocumentTypeGathering::Outcome::TOO_LONG)
        FailTooLong(tagStart);
    ReadDocumentType();
    text.clear();
    PopState();
}

// Kept out of the states, as the declaration's tables need destruction.
void XMLParser::ReadDocumentType()
{
    try {
        ownDocumentType.reset(new DocumentType);
        if (entityResolver)
            externalEntities.reset(new ExternalEntities(*entityResolver, decoderFactory, requireWellFormedness,
                                                        normalizesLineEnds,
                                                        maximumTokenSize == NoLimit ? 0 : maximumTokenSize));
        ownDocumentType->Read(text, requireWellFormedness, namespaces != nullptr, externalEntities.get(), buffer.Here(),
                              skippedEntities.IsStandalone());
    } catch (...) {
        LocateError(tagStart);
        throw;
    }
    documentType = ownDocumentType.get();
    SettleModes();
    const DocumentType::Parts& parts = documentType->GetParts();
    const auto present = [](const std::string& part, bool has) { return has ? Span(part) : TextSpan{nullptr, 0}; };
    Deliver(tagStart, [&] {
        sink->DocumentType(Span(parts.name), present(parts.publicId, parts.hasPublicId),
                           present(parts.systemId, parts.hasSystemId),
                           present(parts.internalSubset, parts.hasInternalSubset));
    });
}

// A reference to a name that is not predefined, read up to its ";".
void XMLParser::Parse_EntityName()
{
    GatherReference(sEntityNameDelimiters);
    if (buffer.PeekCharacter(0) != ';')
        Fail(L"Undefined entity reference.", referenceStart);
    buffer.Advance(1);
    PopState();
    ExpandReference();
}

// Everything that an expansion reports or finds wrong is located at the
// reference's "&".
void XMLParser::ExpandReference()
{
    SkippedEntities& skipped = root->skippedEntities;
    try {
        const unsigned long long documentBytes = root->buffer.Here();
        if (states.back() == &XMLParser::Parse_ElementLevel<true>) {
            if (skipped.PassOverInContent(*documentType, references.Name(), documentBytes)) {
                // At its place: after the run of text before it.
                ReportText();
                ReportSkippedEntity(references.Name().c_str(), referenceStart, false);
                references.Clear();
                return;
            }
            const DocumentType::Entity* entity = documentType->Enter(references.Name(), documentBytes, true);
            references.Clear();
            if (entity->text.find_first_of(requireWellFormedness ? "<&]" : "<&") == std::string::npos)
                AppendEntityText(entity->text);
            else
                ExpandInContent(entity->text, entity->external ? entity : nullptr);
            documentType->Leave();
        } else {
            const std::size_t expansionStart = text.size();
            skipped.AppendToAttributeValue(*documentType, text, references.Name(), documentBytes);
            references.Clear();
            // An entity's text is literal: its white space is replaced too.
            if (normalizeAttributeValues)
                AttributeValueNormalizer::ReplaceWhitespace(text, expansionStart, false);
            // With namespaces, a start tag's events wait for its end.
            for (const std::string& name : skipped.PassedOver()) {
                if (namespaces)
                    namespacedTag.HoldSkipped(name);
                else
                    ReportSkippedEntity(name.c_str(), referenceStart, true);
            }
        }
    } catch (...) {
        if (!eventMark) {
            LocateError(referenceStart);
        }
        throw;
    }
}

// One in an attribute value goes out before that attribute's event, after
// its element's StartElement.
void XMLParser::ReportSkippedEntity(const char* name, HeldMark& at, bool inAttribute)
{
    root->skippingInStartedTag = inAttribute;
    Deliver(at, [&] { sink->SkippedEntity(TextSpan{name, std::strlen(name)}); });
    root->skippingInStartedTag = false;
}

// Text without markup or references joins the run as it is, as the parser
// of its own would have it join.
void XMLParser::AppendEntityText(const std::string& replacement)
{
    text += replacement;
    BoundGatheredText();
}

// The replacement text is read as content by a parser of its own, which
// takes over the run of text that the reference interrupted and gives back
// the run it ends with, so that text flows through references as through the
// document. It starts inside an element that no closing tag can
// name, so an element that the text leaves open, or one that it closes without having opened, is found.
void XMLParser::ExpandInContent(const std::string& replacement, const DocumentType::Entity* external)
{
    // A run that the text's first markup ends goes out here, located where
    // it starts in this text.
    if (replacement[0] == '<')
        ReportText();
    XMLParser inner(sink, ENCODING_UTF8, skipIgnorableWhitespace, false);
    inner.RequireWellFormedness(requireWellFormedness);
    inner.pieces.SetSize(pieces.Size());
    inner.maximumTokenSize = maximumTokenSize;
    inner.maximumDepth = maximumDepth == NoLimit ? NoLimit : maximumDepth + 1 - elementNames.depth;
    inner.documentType = documentType;
    inner.normalizeAttributeValues = normalizeAttributeValues;
    inner.namespaces = namespaces;
    inner.SettleModes();
    inner.root = root;
    inner.states.back() = &XMLParser::Parse_ElementLevel<true>;
    inner.elementNames.Push(">", 1);
    if (!text.empty())
        inner.carriedRunStart = root == this ? &textStart : carriedRunStart;
    inner.text.swap(text);
    inner.pieces.SetRunStarted(pieces.RunStarted());
    try {
        Deliver(referenceStart, [&] { inner.ParseReplacementText(replacement); });
    } catch (const Exception& error) {
        if (!external)
            throw;
        documentType->GetExternalEntities()->RethrowNamed(
            error, external->resolvedId, ExternalEntities::Within(external->line, external->column, inner.GetLocation()));
    }
    text.swap(inner.text);
    pieces.SetRunStarted(inner.pieces.RunStarted());
    // The run given back is the one taken over unless that one went out; a
    // run that began in the entity's text is located at the reference.
    if (root == this) {
        if (!text.empty() && !inner.carriedRunStart)
            textStart = referenceStart;
    } else {
        carriedRunStart = inner.carriedRunStart;
    }
}

void XMLParser::ParseReplacementText(const std::string& replacement)
{
    if (!replacement.empty()) {
        buffer.AppendChunk(replacement.data(), replacement.size(), true);
        RunStates();
    }
    // Strictly, a "]" waits for the two characters that would make "]]>";
    // at the end of the text they cannot come.
    if (states.back() == &XMLParser::Parse_ClosingBrackets) {
        const std::size_t brackets = buffer.UnreadLength();
        text.append(brackets, ']');
        buffer.Advance(brackets);
        states.back() = &XMLParser::Parse_ElementLevel<true>;
    }
    if (!(buffer.AllInputConsumed() && states.size() == 1
          && states.back() == &XMLParser::Parse_ElementLevel<true> && elementNames.depth == 1))
        ThrowError(L"Entity replacement text is not balanced.");
}

void XMLParser::ReportDefaultAttributes()
{
    for (const DocumentType::AttributeDefault& entry : *tagDefaults) {
        if (attributeNames.Contains(entry.name.data(), entry.name.size()))
            continue;
        // Its value's references passed over go before it, as a value's do.
        for (const std::string& name : entry.passedOver) {
            if (namespaces)
                namespacedTag.HoldSkipped(name);
            else
                ReportSkippedEntity(name.c_str(), tagStart, true);
        }
        if (!normalizeAttributeValues) {
            if (namespaces)
                namespacedTag.HoldDefault(entry.name.data(), entry.name.size(), entry.value.data(), entry.value.size());
            else
                Deliver(tagStart, [&] { sink->Attribute(Span(entry.name), Span(entry.value)); });
            continue;
        }
        std::string value = entry.value;
        AttributeValueNormalizer::ReplaceWhitespace(value, 0, false);
        if (entry.tokenized)
            AttributeValueNormalizer::CollapseSpaces(value);
        if (namespaces)
            namespacedTag.HoldDefault(entry.name.data(), entry.name.size(), value.data(), value.size());
        else
            Deliver(tagStart, [&] { sink->Attribute(Span(entry.name), Span(value)); });
    }
    tagDefaults = nullptr;
}

} // namespace Olvex
