#pragma once

#include "Olvex/PrivateSource/AttributeNameSet.h"
#include "Olvex/PrivateSource/NamespaceScope.h"
#include "Olvex/UTF8Destination.h"
#include "Olvex/UTF8Writer.h"
#include "Olvex/WideCharDestination.h"
#include "Olvex/WideCharWriter.h"
#include "Qel/QelBase.h"
#include "Qel/QelSynch.h"

#include <cstddef>
#include <memory>
#include <string>
#include <set>
#include <type_traits>
#include <vector>

namespace Olvex {

// Both writers, as one template over the character type: a streaming
// serialiser that keeps only the names of the open elements and a few flags,
// and hands each call's text to the destination before the call returns.
//
// Every call gathers its text in pending and passes it on in one chunk;
// Characters passes each escape as a chunk of its own, straight from the
// static texts, so that a run of plain text is copied once and escapes are
// never copied at all. The library's own memory destinations take no chunks:
// the text goes straight into theirs, with the same bookkeeping.
template <class WriterInterface, class DestinationInterface, class CharType>
class WriterImpl : public virtual WriterInterface, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    using String = std::basic_string<CharType>;

    // A null destination is accepted, so that a writer can always be created
    // and destroyed; every call that would produce text then raises.
    explicit WriterImpl(DestinationInterface* destination);
    WriterImpl(const WriterImpl&) = delete;
    WriterImpl& operator=(const WriterImpl&) = delete;
    ~WriterImpl() override;

    void StartElement(const CharType* name) override;
    void Attribute(const CharType* name, const CharType* value) override;
    void Characters(const CharType* text) override;
    void Comment(const CharType* text) override;
    void ProcessingInstruction(const CharType* target, const CharType* data) override;
    void DocumentType(const CharType* name, const CharType* publicId, const CharType* systemId,
                      const CharType* internalSubset) override;
    void EndElement(const CharType* name) override;
    void StartPrefixMapping(const CharType* prefix, const CharType* uri) override;
    void EndPrefixMapping(const CharType* prefix) override;
    void Declaration(const char* unused) override;
    void EnableIndent(bool enable) override;
    void SetMaximumIndentDepth(unsigned long depth) override;
    void RequireWellFormedness(bool require) override;
    void RawCharacters(const CharType* text) override;
    void ProcessNamespaces(bool process) override;
    void EntityReference(const char* name) override;
    void SkippedEntity(const CharType* name) override;

    // The bindings in scope with namespaces, null without; for tests.
    const NamespaceScope* GetNamespaceScope() const { return namespaces.get(); }

    static const CharType sEqualDoubleQuote[3];
    static const CharType sLessThanEscaped[5];
    static const CharType sDoubleQuoteEscaped[7];
    static const CharType sAmpersandEscaped[6];
    static const CharType sFormFeedEscaped[2];
    static const CharType sGreaterThanEscaped[5];
    static const CharType sTabEscaped[5];
    static const CharType sLineFeedEscaped[6];
    static const CharType sCarriageReturnEscaped[6];
    static const CharType sCommentOpen[5];
    static const CharType sCommentClose[4];
    static const CharType sSlashGreaterThan[3];
    static const CharType sLessThanSlash[3];
    static const CharType sDeclarationOpen[20];
    static const CharType sDeclarationClose[3];
    static const CharType sProcessingInstructionOpen[3];
    static const CharType sDocumentTypeOpen[11];
    static const CharType sPublic[8];
    static const CharType sSystem[8];

private:
    class CallScope;
    class TextEscape;

    // The longest text that stands for a character of an attribute value.
    static constexpr std::size_t sLongestAttributeEscape = sizeof(sDoubleQuoteEscaped) / sizeof(CharType) - 1;

    static CharType* EscapeInAttribute(CharType* at, const CharType* stop);
    void UpdateDirect();
    // The calls split in two: straight into the memory destination when
    // nothing needs checking, and the general way.
    void DirectStartElement(const CharType* name);
    void GeneralStartElement(const CharType* name);
    void DirectAttribute(const CharType* name, const CharType* value);
    void GeneralAttribute(const CharType* name, const CharType* value);
    void DirectCharacters(const CharType* text);
    void GeneralCharacters(const CharType* text);
    void DirectEndElement(const CharType* name);
    void GeneralEndElement(const CharType* name);
    void Send(const CharType* data, std::size_t length);
    void PassOnPending();
    void CloseStartTag();
    void AppendLineBreak(std::size_t depth);
    template <std::size_t Size> void Append(const CharType (&text)[Size]) { gathered->Append(text, Size - 1); }
    template <std::size_t Size> void Output(const CharType (&text)[Size]) { Send(text, Size - 1); }

    std::size_t GetDepth() const { return openNameStarts.size(); }
    // As a handler's SkippedEntity, a reference right after a start tag is
    // held: it was in an attribute value if an Attribute call follows, and
    // is content otherwise.
    void WriteEntityReference(const CharType* name, bool holdInStartTag);
    void PushOpenElement(const CharType* name, std::size_t length);
    void AppendAttribute(const CharType* name, std::size_t nameLength, const CharType* value, const CharType* end);
    void StartNamespacedElement(const CharType* name);
    void NamespacedAttribute(const CharType* name, const CharType* value);
    // A declaration of prefix as uri, both UTF-8, in the open start tag.
    void AppendDeclaration(const char* prefix, const char* uri);
    std::string NewPrefix();

    // The names of the open elements, one after another, and where each
    // starts, so that opening an element allocates nothing once the document
    // has been as deep before.
    QelBase::BasicTextBuilder<CharType> openNames;
    std::vector<std::size_t> openNameStarts;
    QelBase::BasicTextBuilder<CharType> pending;
    QelBase::SmartPtrI<DestinationInterface> destination;
    // Where a call's text is gathered: pending, or the text of the library's
    // own memory destination.
    QelBase::BasicTextBuilder<CharType>* gathered;
    // How much of gathered has been passed on; the rest is dropped when a call
    // ends, so a call that fails passes nothing more.
    std::size_t passedOn;
    bool startTagOpen;
    bool breakBeforeEndTag;
    bool indent;
    // The most tabs a line break is followed by; 0 for no limit.
    unsigned long maximumIndentDepth;
    bool requireWellFormedness;
    // Whether anything has been passed to the destination yet.
    bool written;
    bool documentElementStarted;
    bool documentTypeWritten;
    // Whether calls may go straight into the library's own memory
    // destination, with nothing to check and no names to map, measuring
    // their texts as they copy them.
    bool direct;
    // Right square brackets that ended the last text passed on, when it
    // was from Characters.
    std::size_t trailingBrackets;
    // Names of the attributes of the open start tag, kept only while
    // well-formedness is required. UTF-8 names go into the reader's set,
    // which allocates nothing per name.
    std::conditional_t<std::is_same_v<CharType, char>, AttributeNameSet, std::set<String>> attributeNames;
    // With namespaces: the bindings written, in UTF-8 whatever the writer's
    // characters; the mappings for the next element; and the name written
    // for each open element, by depth.
    std::unique_ptr<NamespaceScope> namespaces;
    std::vector<std::pair<std::string, std::string>> pendingMappings;
    std::vector<String> qualifiedNames;
    // Where the search for a new prefix "nsN" starts: every N below it is
    // bound in scope, so each number is tried once while bindings are only
    // added. Each open element keeps the number from before its start, which
    // holds again after its end.
    unsigned long prefixNumber;
    std::vector<unsigned long> outerPrefixNumbers;
    // References held after the open start tag, as "&name;" each; calls go
    // the general way while there are any.
    String heldReferences;
};

// The only two instantiations; the members are defined for them alone, in
// WriterImpl.cpp.
using UTF8WriterImpl = WriterImpl<UTF8Writer, UTF8Destination, char>;
using WideCharWriterImpl = WriterImpl<WideCharWriter, WideCharDestination, wchar_t>;

} // namespace Olvex
