#pragma once

#include "Olvex/Decoder.h"
#include "Olvex/EntityResolver.h"
#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// The options that every reader takes, push and pull alike.

namespace Olvex {

/// The options of a reader. Reader (whose Parse calls deliver events to
/// handlers) and PullReader (whose Next calls return them) take the same
/// options with the same meaning; where a text below says that Parse throws,
/// a pull reader throws the same from Next. Options are read when a document
/// starts (Reader::Parse, PullReader::Start) and hold for every document
/// after, until set again.
class OLVEX_API ReaderOptions : public virtual QelBase::ReferenceCounted {
public:
    ~ReaderOptions() override { }
    /// Whether character data made only of whitespace (space, tab, CR, LF) is
    /// dropped instead of reported. Default true.
    /// \param skip True to drop such runs, false to report them as Characters.
    virtual void SkipIgnorableWhitespace(bool skip) = 0;
    /// Whether more than one top-level element is accepted. Default false,
    /// where a second one throws "Only one document element allowed.".
    /// \param allow True to accept any number of top-level elements in turn.
    virtual void AllowMultipleDocumentElements(bool allow) = 0;
    /// Whether every document that is not well-formed XML 1.0 (Fifth
    /// Edition) is refused. Default false: the lenient reading, which accepts
    /// some malformed documents (names are not checked, for one). With true,
    /// Parse also throws Olvex::Exception for malformed UTF-8 ("Invalid UTF-8
    /// sequence."), a character XML does not allow ("Invalid character."), a
    /// character reference to one ("Invalid character reference."), a name
    /// that is not an XML name ("Invalid name."), a repeated attribute
    /// ("Duplicate attribute."), "]]>" in text, a misplaced or malformed XML
    /// declaration or a processing instruction named "xml" ("Invalid XML
    /// declaration."), a declared encoding that the bytes contradict
    /// ("Unsupported encoding."), and a document without an element ("No
    /// document element."). Documents that are well-formed give exactly the
    /// events they give without it.
    /// \param require True to refuse every document that is not well-formed.
    virtual void RequireWellFormedness(bool require) = 0;
    /// Hands character data over in pieces, so that a run of any length
    /// needs memory only for a piece. Default 0: one Characters call per run
    /// (a run of text, a CDATA section, or text with references, as today).
    /// With bytes > 0, each call gets at most that many bytes of UTF-8, cut
    /// only between characters (a single character longer than bytes comes
    /// whole), and consecutive calls belong to the same run; every piece
    /// reports the run's start as its location. With SkipIgnorableWhitespace,
    /// a whitespace-only run no longer than bytes is still dropped, while a
    /// longer one is delivered in pieces like any other run.
    /// \param bytes The largest piece, in bytes; 0 for whole runs.
    virtual void SetTextPieceSize(unsigned long bytes) = 0;
    /// Refuses tokens longer than a limit, as soon as the limit is passed:
    /// an element or attribute name, an attribute value, a comment, a
    /// processing instruction, a character reference, and (without text
    /// pieces) a run of character data. Sizes count UTF-8 bytes after
    /// decoding. Parse then throws Olvex::Exception "Token is longer than
    /// the maximum size.", located at the token (an attribute value at its
    /// attribute's name). Default 0: no limit.
    /// \param bytes The longest token allowed, in bytes; 0 for no limit.
    virtual void SetMaximumTokenSize(unsigned long bytes) = 0;
    /// Refuses elements nested deeper than a limit (the document element is
    /// at depth 1): Parse throws Olvex::Exception "Element is nested deeper
    /// than the maximum depth." at the "<" of the first element too deep,
    /// before its StartElement. Default 0: no limit.
    /// \param depth The deepest nesting allowed; 0 for no limit.
    virtual void SetMaximumDepth(unsigned long depth) = 0;
    /// Whether a document type declaration is read. Default false: Parse
    /// throws Olvex::Exception "DTD is not supported." at one. With true, the
    /// declaration may stand once before the document element; it is read
    /// whole (the root name, an external identifier, the internal subset) and
    /// reported once as UTF8EventHandler::DocumentType. Nothing it names is
    /// ever opened or fetched. Internal general entities declared in the
    /// internal subset are expanded where they are referenced: in content
    /// their text is read as content, with its events located at the
    /// reference's "&"; in attribute values it joins the value. Defaults from its attribute-list declarations are
    /// reported after a start tag's own attributes, for those it leaves out.
    /// A reference to an external parsed entity, and one to an undeclared
    /// entity in a document with an external subset or parameter-entity
    /// references that is not standalone="yes", is passed over and reported
    /// (UTF8EventHandler::SkippedEntity, PullEvent::SKIPPED_ENTITY); one to
    /// an external entity in an attribute value, or to an unparsed,
    /// recursive or otherwise undeclared entity throws, and so does
    /// expansion beyond its limits (40 nested references; more text than
    /// both 8 MiB and 100 times the document read so far).
    /// \param allow True to read document type declarations.
    virtual void AllowDocumentTypeDeclaration(bool allow) = 0;
    /// Whether line ends are reported as XML 1.0 asks of a processor. Default
    /// false: reported as written. With true, CR LF and a CR alone are
    /// reported as one LF everywhere the input's line ends reach a handler:
    /// text, CDATA sections, attribute values, comments, processing
    /// instructions and the replacement text of entities. A character
    /// reference (`&#13;`) still gives a CR. Locations still count the input's
    /// bytes.
    /// \param normalize True to report every line end as one LF.
    virtual void NormalizeLineEnds(bool normalize) = 0;
    /// Whether attribute values are normalized as XML 1.0 asks of a
    /// processor (section 3.3.3). Default false: values are reported with
    /// their white space as written. With true, each literal TAB, LF, CR and
    /// CR LF in a value becomes one space, also in the text of an entity
    /// referenced there, while the character of a character reference stays
    /// (`&#10;` gives an LF). With a document type read, a value whose
    /// attribute is declared with a type other than CDATA (ID, IDREF, IDREFS,
    /// ENTITY, ENTITIES, NMTOKEN, NMTOKENS, NOTATION or an enumeration) then
    /// loses its leading and trailing spaces, and each run of spaces becomes
    /// one; defaulted values included.
    /// \param normalize True to normalize attribute values.
    virtual void NormalizeAttributeValues(bool normalize) = 0;
    /// Whether names are read with XML namespaces (Namespaces in XML 1.0).
    /// Default false: names as written, declarations as attributes. With
    /// true, element and attribute names are reported as "{uri}local" for a
    /// name in a namespace and as the local name for one in none: an
    /// unprefixed element takes the default namespace in scope, an
    /// unprefixed attribute none, and the prefix "xml" is bound without a
    /// declaration. Declarations ("xmlns", "xmlns:p", defaulted ones
    /// included) are not reported as attributes but as StartPrefixMapping
    /// calls before their element's StartElement and EndPrefixMapping calls
    /// after its EndElement. Parse also throws Olvex::Exception, located at
    /// the name, for an undeclared prefix ("Undeclared namespace prefix."), a
    /// name with a colon first, last or twice or a part after its colon
    /// that does not begin as a name does ("Invalid qualified name."), a
    /// prefix declared empty ("Empty namespace name in a prefix
    /// declaration."), a declaration of "xmlns" ("Declaration of the prefix
    /// 'xmlns'."), "xml" bound elsewhere or another prefix bound to its
    /// namespace ("Invalid binding of the prefix 'xml'."), a binding to the
    /// namespace of "xmlns" ("Binding to the namespace of 'xmlns'.") and two
    /// attributes with the same namespace and local name ("Duplicate
    /// attribute."), and a colon in a processing instruction's target
    /// ("Colon in a processing instruction target.", located at its "<").
    /// In a document type declaration the names of the document element,
    /// of element and attribute-list declarations and of their attributes
    /// must be qualified names, and entity names, notation names (NDATA and
    /// NOTATION types included) and processing instruction targets hold no
    /// colon ("Colon in an entity or notation name."), each located at the
    /// declaration's "<!DOCTYPE".
    /// \param process True to read names with namespaces.
    virtual void ProcessNamespaces(bool process) = 0;
    /// Whether the encoding that the XML declaration names decodes the
    /// input. Default false: it is not applied (and only the strict reading
    /// compares it with the bytes), as before. With true, when the input has
    /// no byte-order mark and its source names no encoding, the declaration
    /// is read in what the first bytes show (ASCII-compatible, UTF-16 or
    /// UTF-32) and its encoding decodes the whole input: UTF-8, UTF-16 and
    /// UTF-32, the built-in single-byte encodings (US-ASCII, ISO-8859-1 to
    /// -16 but -12, windows-1250 to -1258, KOI8-R, KOI8-U, by their names
    /// and aliases, without regard to case), and others through the decoder
    /// factory (SetDecoderFactory). A name the bytes contradict (a
    /// single-byte encoding in UTF-16 bytes, UTF-32 in UTF-16 bytes), or one
    /// no decoder is found for, throws Olvex::Exception "Unsupported encoding
    /// 'NAME'." located at the declaration; a byte the encoding leaves
    /// undefined throws "Invalid byte for the declared encoding." located at
    /// the byte, once the text before it is read. The strict reading then
    /// applies the declared encoding instead of comparing it and refuses
    /// decoded characters XML does not allow, as for UTF-8. With a mark or a
    /// named encoding, everything is as with false. Offsets in locations
    /// count input bytes and columns characters. Parse(const char*) and
    /// Parse(const wchar_t*) read UTF-8 and UTF-32 all the same.
    /// \param apply True to decode the input in its declared encoding.
    virtual void ApplyDeclaredEncoding(bool apply) = 0;
    /// Gives decoders for declared encodings that the reader does not build
    /// in, with ApplyDeclaredEncoding. Default none.
    /// \param factory The factory, which the reader keeps a reference to;
    /// null for none.
    virtual void SetDecoderFactory(DecoderFactory* factory) = 0;
    /// Gives the reader the text of external entities, with
    /// AllowDocumentTypeDeclaration. Default none: nothing outside the
    /// document is ever opened, and references to external entities are
    /// passed over as that option says. With a resolver, the reader asks it
    /// (EntityResolver::ResolveEntity) for the external subset, once the
    /// internal subset is read, whose declarations bind first; for an
    /// external parameter entity where it is referenced; and for an
    /// external parsed entity at its first reference in content. What it
    /// gives is read: parameter-entity references between declarations and,
    /// in external text, inside them and in entity values; INCLUDE and
    /// IGNORE sections; an external parsed entity's text, after its text
    /// declaration, as content that must be balanced, located at the
    /// reference like an internal entity's. Every limit holds for this text
    /// too: expansion, nesting (a reference back to an entity being read
    /// throws "Recursive entity reference."), depth, and the maximum token
    /// size, which also bounds each entity's text. An error in such text
    /// ends with its entity's system identifier, line and column: "Invalid
    /// name. In 'chapter.xml' at line 3, column 7."; a malformed text
    /// declaration throws "Invalid text declaration.". An entity the
    /// resolver gives none for is passed over as without a resolver; one
    /// between declarations, or inside a declaration (which is then passed
    /// over), ends the taking of entity and attribute-list declarations, as
    /// XML 1.0 asks. A reference to an external entity in an attribute
    /// value still throws. CreateFileEntityResolver gives the safe resolver
    /// over local files.
    /// \param resolver The resolver, which the reader keeps a reference to;
    /// null for none.
    virtual void SetEntityResolver(EntityResolver* resolver) = 0;
    /// Sets every option that a conforming non-validating processor of XML
    /// 1.0 (Fifth Edition) and Namespaces in XML 1.0 needs, the recommended
    /// start: RequireWellFormedness, AllowDocumentTypeDeclaration,
    /// NormalizeLineEnds, NormalizeAttributeValues, ApplyDeclaredEncoding and
    /// ProcessNamespaces on, and SkipIgnorableWhitespace off, since a
    /// processor passes every character of content on. The other options
    /// keep their values; set any option afterwards to depart from these.
    virtual void SetConformingOptions() = 0;
};

} // namespace Olvex
