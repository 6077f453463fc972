#pragma once

#include "Olvex/PrivateSource/AttributeNameSet.h"
#include "Olvex/PrivateSource/DocumentType.h"
#include "Olvex/PrivateSource/DocumentTypeGathering.h"
#include "Olvex/PrivateSource/EventSink.h"
#include "Olvex/PrivateSource/ExternalEntities.h"
#include "Olvex/PrivateSource/NamespaceScope.h"
#include "Olvex/PrivateSource/NamespacedTag.h"
#include "Olvex/PrivateSource/ReferenceReading.h"
#include "Olvex/PrivateSource/SkippedEntities.h"
#include "Olvex/PrivateSource/TextPieces.h"
#include "Olvex/PrivateSource/TokenRecords.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PrivateSource/XMLElementNameStack.h"
#include "Olvex/UTF8EventHandler.h"
#include "Qel/QelBase.h"

#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

namespace Olvex {

// An incremental XML parser. Input arrives in chunks of any size through
// ParseChunk; the parser consumes what it can and keeps every partial token
// in its members, so splitting the same input anywhere gives the same events.
//
// Each state is a member function on a small stack. When a state runs out of
// input, the buffer jumps back into ParseChunk and the state is simply run
// again from its start once the next chunk has arrived. States therefore keep
// nothing in locals across a scanning operation, and hold no object that
// needs destruction while one may jump.
class XMLParser {
public:
    // The events go to sink, which outlives the parser.
    XMLParser(EventSink* sink, const char* encoding, bool skipIgnorableWhitespace, bool allowMultipleDocumentElements);
    // The events go to handler as C strings.
    XMLParser(UTF8EventHandler* handler, const char* encoding, bool skipIgnorableWhitespace,
              bool allowMultipleDocumentElements);
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;
    ~XMLParser();

    // Parses as far as the input allows; with final set, also checks that
    // the document is complete. Returns true when it stopped early, at a
    // RequestStop, with input left to read: Resume reads on.
    bool ParseChunk(const void* data, unsigned long length, bool final);
    // Reads on after a stop, as ParseChunk does.
    bool Resume();
    // After a stop, the first part of Resume: reads on while the tokens lie
    // whole in the buffer, and returns true once one gave an event; false
    // when Resume has to read the next token.
    bool ReadWholeTokens()
    {
        stopRequested = false;
        return !errorState && (checkedStates ? ReadAtOnce<true>() : ReadAtOnce<false>());
    }
    // Asked during an event's delivery: the parser stops once the grammar
    // position that delivered it is left, before it reads anything more.
    void RequestStop() { stopRequested = true; }
    // The tokens read whole in the buffer go to records, where they lie,
    // instead of the sink, and the parser stops after each (for the pull
    // reader); records must be restored before the parser reads on.
    void RecordTokensIn(TokenRecords* tokens) { records = tokens; }

    // Whether every document that is not well-formed XML 1.0 is refused
    // (default false: the lenient reading).
    void RequireWellFormedness(bool require);
    // Whether, with well-formedness required, an encoding named in the XML
    // declaration must name the one that the bytes showed (default: when the
    // encoding is detected). An encoding that the caller named is outside
    // information and is not compared.
    void CheckDeclaredEncoding(bool check) { checkDeclaredEncoding = check; }

    // Character data in calls of at most this many bytes (0: one call per
    // run).
    void SetTextPieceSize(std::size_t bytes)
    {
        pieces.SetSize(bytes);
        SettleModes();
    }
    // Names, values, comments, processing instructions and (without text
    // pieces) runs of text longer than this fail (0: no limit).
    void SetMaximumTokenSize(std::size_t bytes)
    {
        maximumTokenSize = bytes ? bytes : NoLimit;
        SettleModes();
    }
    // Elements nested deeper than this fail (0: no limit).
    void SetMaximumDepth(std::size_t depth)
    {
        maximumDepth = depth ? depth : NoLimit;
        SettleModes();
    }

    // Whether every line end of the input is reported as one LF (default
    // false: as written); set before the first chunk.
    void NormalizeLineEnds(bool normalize)
    {
        buffer.NormalizeLineEnds(normalize);
        normalizesLineEnds = normalize;
    }

    // Whether the encoding an XML declaration names decodes the input when
    // the encoding is detected, with decoders from decoders (may be null)
    // for names not built in; set before the first chunk.
    void ApplyDeclaredEncoding(bool apply, DecoderFactory* decoders)
    {
        buffer.ApplyDeclaredEncoding(apply, decoders);
        decoderFactory = decoders;
    }

    // Who gives the text of external entities, with a document type allowed
    // (default none: they are passed over); the decoder factory of
    // ApplyDeclaredEncoding serves their encodings too.
    void SetEntityResolver(EntityResolver* resolver) { entityResolver = resolver; }

    // Whether attribute values are normalized as XML 1.0 asks (default
    // false: as written).
    void NormalizeAttributeValues(bool normalize) { normalizeAttributeValues = normalize; }

    // Whether a document type declaration is read, and its internal
    // entities and attribute defaults used (default false: it is refused).
    void AllowDocumentType(bool allow) { allowDocumentType = allow; }

    // Whether names are read with namespaces (default false: as written);
    // set before the first chunk.
    void ProcessNamespaces(bool process)
    {
        ownNamespaces.reset(process ? new NamespaceScope : nullptr);
        namespaces = ownNamespaces.get();
        SettleModes();
    }

    // Bytes of input that came before the first chunk (a skipped mark).
    void SetStartOffset(unsigned long long offset) { buffer.SetStartOffset(offset); }

    // During a handler's call, where its event starts; after an error in the
    // input, where it was found; otherwise the end of the input so far.
    Location GetLocation();
    // During a handler's call, where its event starts, to be located by
    // Locate before the next chunk arrives, which may drop the text it is in;
    // null for an event located by GetLocation.
    const HeldMark* GetEventMark() const { return eventMark; }
    Location Locate(HeldMark& mark) { return buffer.Resolve(mark); }
    // Whether the parser is within a start tag, whose attributes may still
    // come.
    bool IsInStartTag() const;
    // During a Characters delivery: the string the parser gathered that text
    // in, whole, which the receiver may swap for an empty one of its own;
    // null for text that lies elsewhere, or that the parser hands over in
    // place with a terminator it puts back after the call.
    std::string* GatheredText(TextSpan delivered)
    {
        return offeringText && delivered.data == text.data() && delivered.length == text.size() ? &text : nullptr;
    }
    // During a SkippedEntity call: whether the reference lies in an
    // attribute value, whose Attribute call comes next.
    bool IsSkippingInStartedTag() const { return skippingInStartedTag; }

    // The bytes the parser holds for the document it reads: what its text,
    // names, values and open elements take, and its buffer. The limits and
    // text pieces bound it whatever the document's size.
    std::size_t HeldBytes() const;

private:
    // What GetLocation reports outside a handler's call.
    enum class Reporting : unsigned char {
        INPUT_END,
        DECODED_END,
        ERROR,
    };

    using State = void (XMLParser::*)();

    // A name, value or run of text read up to its delimiter: where it lies in
    // the buffer when it arrived whole, otherwise gathered in text.
    struct Token {
        char* data;
        std::size_t length;
        bool gathered;
    };
    static TextSpan Span(const Token& token) { return TextSpan{token.data, token.length}; }
    static TextSpan Span(const std::string& text) { return TextSpan{text.data(), text.size()}; }
    template <class Call> [[gnu::always_inline]] inline static void WithTerminated(const Token& token, Call call);

    // True when the states stopped at a RequestStop, false when they
    // suspended for more input.
    bool RunStates();
    // After the states have suspended: the checks of the input's end.
    void FinishInput(bool final);
    void RaiseDecodingError();
    // What a failure leaves: the error state, and where it was found.
    void NoteFailure();
    template <bool checked> bool ReadAtOnce();
    template <bool checked> bool ReadTokenAtOnce();
    // A token longer than the maximum fails at limited; null: no limit.
    // Inlined in every state, where limited is most often a constant.
    template <const DelimiterSet& delimiters> [[gnu::always_inline]] inline Token ReadToken(const HeldMark* limited);
    // A name, limited and, with well-formedness required, checked; one of
    // ASCII is checked as it is found.
    template <const DelimiterSet& delimiters> [[gnu::always_inline]] inline Token ReadName();
    void LimitTokenSize(std::size_t size, const HeldMark& start)
    {
        if (size > maximumTokenSize)
            FailTooLong(start);
    }
    [[noreturn]] void FailTooLong(const HeldMark& start);
    template <class Delimiter>
    void GatherLimited(std::string& accumulator, const Delimiter& delimiter, const HeldMark& start);
    // Calls the handler with mark as the location of its event. A handler
    // that throws leaves its event's mark in place.
    template <class Call> void Deliver(HeldMark& mark, Call call)
    {
        eventMark = &mark;
        call();
        eventMark = nullptr;
    }
    [[noreturn]] void Fail(const wchar_t* message, std::size_t ahead = 0);
    [[noreturn]] void Fail(const wchar_t* message, const HeldMark& at);
    // The error about to be thrown was found at the mark.
    void LocateError(const HeldMark& at)
    {
        errorPlace = at;
        reporting = Reporting::ERROR;
    }
    template <bool checked> void ReturnToEnclosingLevel();
    void ReturnToEnclosingLevel() { checkedStates ? ReturnToEnclosingLevel<true>() : ReturnToEnclosingLevel<false>(); }
    State ElementLevel() const
    {
        return checkedStates ? &XMLParser::Parse_ElementLevel<true> : &XMLParser::Parse_ElementLevel<false>;
    }
    // The plain form only delivers the run; the checked one, the default,
    // also serves text pieces, limits and text carried out of an entity.
    // Inlined for the test of an empty run, which most markup meets.
    template <bool checked = true> [[gnu::always_inline]] inline void ReportText();
    void ReportGatheredText();
    void OfferText();
    void ReportCarriedRun();
    void BoundGatheredText();
    void DeliverPiecesOfText();
    std::size_t DeliverPieces(char* data, std::size_t length, bool whole);
    bool AppendReferenceAtOnce();
    // The readers of whole tokens deliver to the sink, or with recording
    // set (the pull reader's whole tokens) to the records, where they lie.
    template <bool checked, bool recording = false>
    bool GatherReferencesAtOnce(const char* prefix, std::size_t prefixLength);
    template <bool checked, bool recording = false> bool ReadStartTagAtOnce();
    template <bool checked, bool strict, bool recording> bool ReadStartTagAtOnce();
    template <bool checked, bool recording = false> [[gnu::always_inline]] inline bool CloseElementAtOnce();
    template <bool checked> bool ReadCDATAAtOnce();
    void DeliverStartTag(char* name, std::size_t nameLength, std::size_t attributeCount);
    void RecordStartTag(char* name, std::size_t nameLength, std::size_t attributeCount);
    // The end of the innermost element, located at the tag that ends it.
    // Both are inlined where tags and runs are read.
    template <bool checked, bool recording = false> [[gnu::always_inline]] inline void EndInnermostElement();
    template <bool recording = false> [[gnu::always_inline]] inline void DeliverRun(const Token& run);
    void RecordText(TextSpan text);
    // With namespaces, a start tag's events wait for its end, where all its
    // declarations are known: namespacedTag holds its attributes until then
    // and delivers it. A fault it finds in a name it locates in errorPlace.
    template <class Call> void WithNamespacedTag(Call call)
    {
        try {
            call();
        } catch (...) {
            if (!eventMark)
                reporting = Reporting::ERROR;
            throw;
        }
    }
    // The tag the states have held, at its end.
    void DeliverNamespacedStartTag();
    void AppendCharacterReference(bool hexadecimal);
    // Gathers the reference being read, failing at its "&" once it is
    // longer than the maximum.
    template <class Delimiter> void GatherReference(const Delimiter& delimiter)
    {
        if (!references.Gather(buffer, delimiter, maximumTokenSize))
            FailTooLong(referenceStart);
    }
    template <bool checked> void ParseQuotedValue(char quote);
    void DeliverNormalizedValue(const Token& value);
    template <const DelimiterSet& delimiters, bool inPieces, bool limited> inline void ReadText();
    inline void ReadPlainText();
    [[gnu::always_inline]] inline bool SkipWhitespaceBeforeMarkup();
    // Only the checks and the limits report where a name starts.
    void MarkName()
    {
        if (markNames)
            nameStart.Set(buffer.Here());
    }
    void CheckName(const Token& name);
    void CheckDeclaration();
    void PushState(State state) { states.push_back(state); }
    void ReplaceState(State state) { states.back() = state; }
    void PopState() { states.pop_back(); }
    // Replaces the current state and runs its successor at once.
    template <State next> void HandOver()
    {
        ReplaceState(next);
        (this->*next)();
    }

    // The states of content and tags are compiled twice: checked, for the
    // options, and plain, which pays for none of them.
    void Parse_DocumentLevel();
    template <bool checked> void Parse_ElementOpeningTagName();
    template <bool checked> void Parse_ElementOpeningTagAfterName();
    template <bool checked> void Parse_AttributeName();
    template <bool checked> void Parse_AttributeEqualSign();
    template <bool checked> void Parse_AttributeValue();
    template <bool checked> void Parse_AttributeDoubleQuotedValue();
    template <bool checked> void Parse_AttributeSingleQuotedValue();
    void Parse_AfterAttributeValue();
    void CheckAfterAttributeValue(char next);
    template <bool checked> void Parse_ElementClosingTagName();
    template <bool checked> void Parse_ElementClosingTagAfterName();
    template <bool checked> void Parse_ElementLevel();
    template <bool checked> [[gnu::always_inline]] inline void ReadAtElementLevel();
    void ReadOnceAtElementLevel();
    void Parse_ClosingBrackets();
    void Parse_CDATA();
    void Parse_Entity();
    void Parse_EntityHex();
    void Parse_EntityDecimal();
    void Parse_Comment();
    void Parse_ProcessingInstructionTarget();
    void Parse_ProcessingInstructionAfterTarget();
    void Parse_ProcessingInstruction();
    void ReportProcessingInstruction();
    void Parse_Declaration();
    void Parse_GatheredDeclaration();
    void Parse_DocumentTypeDefinition();
    void Parse_DocumentType();
    void Parse_EntityName();

    void ReadDocumentType();
    void ExpandReference();
    void ReportSkippedEntity(const char* name, HeldMark& at, bool inAttribute);
    void AppendEntityText(const std::string& replacement);
    // external: the external entity whose text replacement is, for the
    // errors found in it; null for an internal one.
    void ExpandInContent(const std::string& replacement, const DocumentType::Entity* external = nullptr);
    void ParseReplacementText(const std::string& replacement);
    // Out of line: only documents with defaults call it, from a hot state.
    [[gnu::noinline]] void ReportDefaultAttributes();

    bool errorState;
    bool stopRequested = false;
    // The final flag of the chunk that the states stopped in.
    bool stoppedInFinalChunk = false;
    bool skipIgnorableWhitespace;
    bool allowMultipleDocumentElements;
    bool requireWellFormedness;
    bool checkDeclaredEncoding;
    // The limits are NoLimit when there is none, so that a check is one
    // comparison.
    static constexpr std::size_t NoLimit = ~std::size_t(0);
    std::size_t maximumTokenSize;
    std::size_t maximumDepth;
    // The size of text pieces, and whether the run has gone out in part.
    TextPieces pieces;
    // What the options ask of the hot paths, worked out once: whether names
    // need their start marked, whether content and tags are read by their
    // checked states, and whether text is read the plain way. A document
    // type declaration, read before the first element, settles them again.
    void SettleModes()
    {
        markNames = requireWellFormedness || maximumTokenSize != NoLimit || namespaces;
        checkedStates = markNames || maximumDepth != NoLimit || pieces.Size() != 0 || documentType;
        plainText = !requireWellFormedness && pieces.Size() == 0;
        gatherReferences = pieces.Size() == 0 && maximumTokenSize == NoLimit;
        // A run of text that chunks extend must come back to the states
        // once it holds more than they let it: a piece to hand on, or a
        // token too long.
        buffer.BoundOpenRun(pieces.Size() ? pieces.Size() : maximumTokenSize);
    }
    bool markNames;
    bool checkedStates;
    bool plainText;
    // Whether the checked states may gather text with references at once,
    // which takes neither pieces nor a limit into account.
    bool gatherReferences;
    std::vector<State> states;
    std::unique_ptr<HandlerSink> ownSink;
    EventSink* sink;
    TokenRecords* records = nullptr;
    std::jmp_buf jumpBuffer;
    XMLBuffer buffer;
    bool documentElementSeen;
    std::string text;
    // Set while text goes out whole, to be cleared after (OfferText).
    bool offeringText = false;
    std::string attributeName;
    // The reference being read by the states.
    ReferenceReading references;
    // The target of the processing instruction being read.
    std::string processingTarget;
    XMLElementNameStack elementNames;
    Reporting reporting;
    // The event being delivered, or null.
    HeldMark* eventMark;
    // The "<" of the latest tag, comment or other markup.
    HeldMark tagStart;
    HeldMark textStart;
    // The first character of the name being read.
    HeldMark nameStart;
    // The "&" of the reference being read.
    HeldMark referenceStart;
    HeldMark errorPlace;
    // The attribute names of the start tag being read, when well-formedness
    // is required or its element has defaults.
    AttributeNameSet attributeNames;
    // The attributes of a start tag read at once, where they lie in the
    // buffer.
    AttributeSpan tagAttributes[AttributesReadAtOnce];
    // Text gathered by GatherReferencesAtOnce, and the values with references
    // of a start tag read at once.
    static constexpr std::size_t GatherAreaSize = 4096;
    std::unique_ptr<char[]> gatherArea{new char[GatherAreaSize]};

    bool normalizeAttributeValues;
    // Where the literal part of the value being gathered starts in text, or
    // ReferencePending while a reference is read, after which it starts.
    static constexpr std::size_t ReferencePending = ~std::size_t(0);
    std::size_t valueLiteralStart;

    bool allowDocumentType;
    bool documentTypeSeen;
    DocumentTypeGathering documentTypeGathering;
    std::unique_ptr<DocumentType> ownDocumentType;
    // The declaration read, shared with the parsers of replacement text;
    // null without one.
    DocumentType* documentType;
    // The parser of the document, whose read position measures it and whose
    // event mark locates everything that expansions report.
    XMLParser* root;
    // In a parser of replacement text: the start, in the document, of the
    // run of text taken over from there, while it is still to be reported.
    HeldMark* carriedRunStart;
    // The references passed over, kept by the parser of the document.
    SkippedEntities skippedEntities;
    // With a resolver, the reading of external entities, made with the
    // document type declaration and kept for the document's references.
    QelBase::SmartPtrI<EntityResolver> entityResolver;
    DecoderFactory* decoderFactory = nullptr;
    bool normalizesLineEnds = false;
    std::unique_ptr<ExternalEntities> externalEntities;
    bool skippingInStartedTag;
    // The defaults of the start tag being read; null when its element has
    // none.
    const std::vector<DocumentType::AttributeDefault>* tagDefaults;

    // With namespaces, the scope, shared with the parsers of replacement
    // text; null without.
    NamespaceScope* namespaces;
    std::unique_ptr<NamespaceScope> ownNamespaces;
    // The start tag being read with namespaces, and the ends of elements.
    NamespacedTag namespacedTag;
};

} // namespace Olvex
