#pragma once

#include "Olvex/Export.h"
#include "Olvex/Location.h"
#include "Olvex/ReaderOptions.h"
#include "Olvex/Source.h"
#include "Qel/QelBase.h"

#include <cstddef>
#include <string_view>

/// \file
/// The reader that returns events one at a time.

namespace Olvex {

/// What PullReader::Next found.
enum class PullEvent {
    /// An element starts; its attributes come with it, and with namespaces
    /// read, the declarations it makes.
    START_ELEMENT,
    /// An element ends; an empty-element tag such as `<a/>` gives a
    /// START_ELEMENT and an END_ELEMENT.
    END_ELEMENT,
    /// Character data, never empty. A run of text may come as more than one
    /// event (a CDATA section is an event of its own, and so is each piece
    /// with ReaderOptions::SetTextPieceSize).
    CHARACTERS,
    /// A comment: GetText is what lies between "<!--" and "-->".
    COMMENT,
    /// A processing instruction: GetName is its target, GetText its data.
    PROCESSING_INSTRUCTION,
    /// The document type declaration, with
    /// ReaderOptions::AllowDocumentTypeDeclaration: GetName is the name it
    /// declares; GetPublicId, GetSystemId and GetInternalSubset its parts.
    DOCUMENT_TYPE,
    /// The document is complete; every later Next returns this again.
    END_OF_DOCUMENT,
    /// A reference that the reader passed over (see
    /// UTF8EventHandler::SkippedEntity): GetName is the entity's name. One in
    /// an attribute value comes before its element's START_ELEMENT.
    SKIPPED_ENTITY,
};

/// Reads a document one event at a time, at the caller's pace: each Next
/// returns the next event, whose names and texts the getters give until the
/// next call of Next, Skip or Start. The events, their strings and their
/// locations are those a UTF8Reader's handler receives for the same document
/// with the same options, errors included.
///
/// ```
/// QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
/// reader->Start("<a x='1'>hi</a>");
/// for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;)
///     if (event == Olvex::PullEvent::START_ELEMENT)
///         std::printf("%s\n", reader->GetName());
/// ```
///
/// Every string is UTF-8 that belongs to the reader, with its length. The
/// views (GetNameView and the others) are the fastest way to read them:
/// inline, with no call, where the strings lie in the reader's buffer, which
/// a token read whole is not copied out of. The getters give the same bytes
/// NUL-terminated; once one is asked for, the reader terminates the strings
/// of the tokens it reads from then on where they lie, copying the few that
/// cannot be. The reader reads up to 16 tokens ahead and holds at most one
/// chunk of input (64000 bytes) beyond them, so its memory does not grow
/// with the document's size. Errors are thrown from Next (and Skip) as
/// Reader::Parse throws them, with the same texts and locations, after every
/// event that comes before the error; from then on each Next throws the same
/// error again, until Start begins another document.
///
/// A reader is used by one thread at a time.
class OLVEX_API PullReader : public virtual ReaderOptions {
public:
    ~PullReader() override { }

    /// Begins reading the document that source delivers, dropping the one
    /// being read, if any. The options set now hold for the whole document.
    /// \param source Where the bytes come from; the reader holds a reference
    /// to it until the document ends or another starts. Its encoding name is
    /// asked for once, before the first read.
    virtual void Start(Source& source) = 0;
    /// Begins reading a document held in memory as UTF-8.
    /// \param text A NUL-terminated UTF-8 string, which is read where it lies
    /// (not copied) and must stay unchanged until the document ends or
    /// another starts.
    /// \throws Olvex::Exception for a null text ("Null string.").
    virtual void Start(const char* text) = 0;
    /// Begins reading a document held in memory as a wide string (UTF-32
    /// with a 4-byte wchar_t, in the machine's byte order).
    /// \param text A NUL-terminated wide string, which must stay unchanged
    /// until the document ends or another starts.
    /// \throws Olvex::Exception for a null text ("Null string.").
    virtual void Start(const wchar_t* text) = 0;

    /// Moves to the next event.
    /// \return What it is; END_OF_DOCUMENT once the document is complete.
    /// \throws Olvex::Exception "No document started." before the first
    /// Start; otherwise what Reader::Parse throws for the same input, and
    /// whatever the source throws.
    virtual PullEvent Next() = 0;
    /// Right after START_ELEMENT, passes over that element's content without
    /// reporting it: the element's END_ELEMENT becomes the current event, so
    /// the next Next returns what follows the element. The content is still
    /// read and checked as Next would, and its errors are thrown here.
    /// \return PullEvent::END_ELEMENT.
    /// \throws Olvex::Exception "No element to skip." when the current event
    /// is not START_ELEMENT; otherwise what Next throws.
    virtual PullEvent Skip() = 0;

    /// The current event's name: an element's (as the handler's StartElement
    /// and EndElement receive it), a processing instruction's target, the
    /// name a document type declares, a skipped entity's.
    /// \return The name; empty for other events.
    virtual const char* GetName() const = 0;
    /// \return The length of GetName() in bytes.
    virtual std::size_t GetNameLength() const = 0;
    /// The current event's text: character data, a comment, a processing
    /// instruction's data (empty when there is none).
    /// \return The text; empty for other events.
    virtual const char* GetText() const = 0;
    /// \return The length of GetText() in bytes.
    virtual std::size_t GetTextLength() const = 0;

    /// With START_ELEMENT, the element's attributes in the order the
    /// handler's Attribute calls receive them (defaults from a document type
    /// after the tag's own).
    /// \return Their number; 0 for other events.
    virtual std::size_t GetAttributeCount() const = 0;
    /// \param index Below GetAttributeCount().
    /// \return The name of the attribute at index.
    virtual const char* GetAttributeName(std::size_t index) const = 0;
    /// \param index Below GetAttributeCount().
    /// \return The length of its name in bytes.
    virtual std::size_t GetAttributeNameLength(std::size_t index) const = 0;
    /// \param index Below GetAttributeCount().
    /// \return The value of the attribute at index, references replaced.
    virtual const char* GetAttributeValue(std::size_t index) const = 0;
    /// \param index Below GetAttributeCount().
    /// \return The length of its value in bytes.
    virtual std::size_t GetAttributeValueLength(std::size_t index) const = 0;
    /// Finds an attribute of the current START_ELEMENT by name (with
    /// namespaces read, by "{uri}local").
    /// \param name The name, NUL-terminated UTF-8.
    /// \return Its value; null when the element has none of that name.
    virtual const char* FindAttribute(const char* name) const = 0;

    /// With namespaces read (ReaderOptions::ProcessNamespaces): with
    /// START_ELEMENT, the declarations the element makes, in document order;
    /// with END_ELEMENT, those whose scope it ends, in reverse order (the
    /// handler's StartPrefixMapping and EndPrefixMapping calls).
    /// \return Their number; 0 for other events and without namespaces.
    virtual std::size_t GetPrefixMappingCount() const = 0;
    /// \param index Below GetPrefixMappingCount().
    /// \return The prefix declared; empty for the default namespace.
    virtual const char* GetPrefixMappingPrefix(std::size_t index) const = 0;
    /// \param index Below GetPrefixMappingCount().
    /// \return With START_ELEMENT, the namespace name (empty where the
    /// default namespace is undeclared); with END_ELEMENT, empty.
    virtual const char* GetPrefixMappingUri(std::size_t index) const = 0;

    /// With DOCUMENT_TYPE, the public identifier.
    /// \return It; null when there is none, and for other events.
    virtual const char* GetPublicId() const = 0;
    /// With DOCUMENT_TYPE, the system identifier.
    /// \return It; null when there is none, and for other events.
    virtual const char* GetSystemId() const = 0;
    /// With DOCUMENT_TYPE, the internal subset as written, without its
    /// brackets.
    /// \return It; null when there is none, and for other events.
    virtual const char* GetInternalSubset() const = 0;

    /// Where the reader is: where the current event starts (located as
    /// Reader::GetLocation locates it inside the handler's call); after Next
    /// threw, where the error was found; at END_OF_DOCUMENT, the end of the
    /// input; before the first event, the start.
    /// \return The location, by value. Never throws.
    virtual Location GetLocation() const = 0;

    /// Where a string of the current event lies, and its length.
    struct StringSpan {
        const char* data;   ///< Its first byte.
        std::size_t length; ///< Its length in bytes.
    };
    /// An attribute's name and value, or a prefix and its namespace name.
    struct StringPair {
        StringSpan name;  ///< The attribute's name, or the prefix.
        StringSpan value; ///< The attribute's value, or the namespace name.
    };

    /// \name Views
    /// Each string of the current event with its length, as a
    /// `std::string_view` over the same bytes as the getter above it, valid
    /// as long as that getter's string: `reader->GetNameView() == "title"`.
    /// A view is read inline, with no call, and its bytes need not be
    /// followed by a NUL (the getter's string is, once the getter has been
    /// called).
    /// @{

    /// \return The name (GetName()) as a view.
    std::string_view GetNameView() const { return View(shown.name); }
    /// \return The text (GetText()) as a view.
    std::string_view GetTextView() const { return View(shown.text); }
    /// \param index Below GetAttributeCount().
    /// \return The attribute's name as a view.
    std::string_view GetAttributeNameView(std::size_t index) const { return View(shown.attributes[index].name); }
    /// \param index Below GetAttributeCount().
    /// \return The attribute's value as a view.
    std::string_view GetAttributeValueView(std::size_t index) const { return View(shown.attributes[index].value); }
    /// \param index Below GetPrefixMappingCount().
    /// \return The prefix as a view.
    std::string_view GetPrefixMappingPrefixView(std::size_t index) const { return View(shown.mappings[index].name); }
    /// \param index Below GetPrefixMappingCount().
    /// \return The namespace name as a view.
    std::string_view GetPrefixMappingUriView(std::size_t index) const { return View(shown.mappings[index].value); }
    /// @}

protected:
    /// The strings of the current event, which the reader sets with each
    /// event and the views read.
    struct ShownStrings {
        StringSpan name{"", 0};                 ///< What GetNameView() shows.
        StringSpan text{"", 0};                 ///< What GetTextView() shows.
        const StringPair* attributes = nullptr; ///< GetAttributeCount() attributes.
        const StringPair* mappings = nullptr;   ///< GetPrefixMappingCount() mappings.
    };

    /// The current event's strings.
    ShownStrings shown;

private:
    static std::string_view View(const StringSpan& span) { return std::string_view(span.data, span.length); }
};

/// Creates a pull reader with the default options and no document.
/// \return The reader, holding the only reference.
OLVEX_API QelBase::ReturnPtrI<PullReader> CreatePullReader();

} // namespace Olvex
