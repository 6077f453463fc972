#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// The receiver of a UTF-8 reader's events.

namespace Olvex {

/// Receives a document's events. Derive from it, mixing in
/// QelSynch::ReferenceCountedImpl<unsigned int>, and override the callbacks
/// you need; every callback does nothing unless overridden.
///
/// Every string handed to a callback is NUL-terminated UTF-8 that belongs to
/// the reader and is valid only during the call: copy what you keep. Entity
/// and character references are already replaced, CDATA sections arrive as
/// plain text, and names are reported as written, prefixes included (with
/// Reader::ProcessNamespaces, as "{uri}local" and without declarations). Anything
/// a callback throws ends the parse and reaches the caller of Parse unchanged.
class OLVEX_API UTF8EventHandler : public virtual QelBase::ReferenceCounted {
public:
    ~UTF8EventHandler() override { }
    /// An element starts. Its attributes follow as Attribute calls, then its
    /// content. From here, a handler may call UTF8Reader::SetEventHandler to
    /// hand the element's content to another handler.
    /// \param name The element's name.
    virtual void StartElement(const char* name) { (void)name; }
    /// An attribute of the element that started last, in document order.
    /// \param name The attribute's name.
    /// \param value The value with references replaced and line ends and
    /// whitespace kept as written.
    virtual void Attribute(const char* name, const char* value)
    {
        (void)name;
        (void)value;
    }
    /// Character data. A run of text may arrive in more than one call (a CDATA
    /// section is a call of its own); join consecutive calls when you need
    /// the whole run.
    /// \param text The text, never empty.
    virtual void Characters(const char* text) { (void)text; }
    /// A comment.
    /// \param text What lies between "<!--" and "-->".
    virtual void Comment(const char* text) { (void)text; }
    /// With namespaces read (Reader::ProcessNamespaces), a namespace
    /// declaration on the element whose StartElement comes next, one call per
    /// declaration in document order, before that StartElement.
    /// \param prefix The prefix declared; empty for the default namespace.
    /// \param uri The namespace name; empty where the default namespace is
    /// undeclared (`xmlns=""`).
    virtual void StartPrefixMapping(const char* prefix, const char* uri)
    {
        (void)prefix;
        (void)uri;
    }
    /// The end of a declaration's scope: after the EndElement of the element
    /// that declared it, one call per declaration in reverse order.
    /// \param prefix The prefix declared; empty for the default namespace.
    virtual void EndPrefixMapping(const char* prefix) { (void)prefix; }
    /// An element ends; an empty-element tag such as `<a/>` gives a
    /// StartElement and an EndElement.
    /// \param name The element's name.
    virtual void EndElement(const char* name) { (void)name; }
    /// A processing instruction, before, inside or after the document
    /// element (not the XML declaration, nor one inside a document type
    /// declaration).
    /// \param target Its target, the name after "<?".
    /// \param data What follows the white space after the target, up to
    /// "?>"; empty when there is nothing.
    virtual void ProcessingInstruction(const char* target, const char* data)
    {
        (void)target;
        (void)data;
    }
    /// A reference that the reader passes over instead of replacing, at its
    /// place: to an external parsed entity, which the reader never opens, or
    /// to an entity that no declaration read binds where XML 1.0 makes that
    /// no error (the document has an external subset or parameter-entity
    /// references and is not standalone="yes"). In an attribute value, only
    /// the latter passes (a reference to an external entity there is an
    /// error): the reference is left out of the value and reported after its
    /// element's StartElement, right before that attribute's Attribute call
    /// (so a call between StartElement and an Attribute call is one of these,
    /// and one followed by content is not).
    /// \param name The entity's name.
    virtual void SkippedEntity(const char* name) { (void)name; }
    /// The document type declaration, once, before the document element,
    /// when the reader reads document types
    /// (Reader::AllowDocumentTypeDeclaration).
    /// \param name The name of the document element it declares.
    /// \param publicId The public identifier; null when there is none.
    /// \param systemId The system identifier; null when there is none.
    /// \param internalSubset The internal subset as written, without its
    /// brackets; null when there is none.
    virtual void DocumentType(const char* name, const char* publicId, const char* systemId, const char* internalSubset)
    {
        (void)name;
        (void)publicId;
        (void)systemId;
        (void)internalSubset;
    }
};

} // namespace Olvex
