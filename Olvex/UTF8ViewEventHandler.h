#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

#include <string_view>

/// \file
/// The receiver of a UTF-8 reader's events, each string with its length.

namespace Olvex {

/// Receives a document's events as UTF8EventHandler does, in the same order
/// and with the same strings, but each string as a `std::string_view`: the
/// reader hands over where the string lies with the length it knows, so the
/// handler never measures a string, and a U+0000 that the lenient reading
/// lets through does not cut one short. Set it with
/// UTF8Reader::SetViewEventHandler. Derive from it, mixing in
/// QelSynch::ReferenceCountedImpl<unsigned int>, and override the callbacks
/// you need; every callback does nothing unless overridden.
///
/// A view is valid only during the call: copy what you keep, and use its
/// size, not a terminator. See UTF8EventHandler for
/// what each event means.
class OLVEX_API UTF8ViewEventHandler : public virtual QelBase::ReferenceCounted {
public:
    ~UTF8ViewEventHandler() override { }
    /// An element starts; its attributes follow, then its content.
    /// \param name The element's name.
    virtual void StartElement(std::string_view name) { (void)name; }
    /// An attribute of the element that started last, in document order.
    /// \param name The attribute's name.
    /// \param value Its value, references replaced.
    virtual void Attribute(std::string_view name, std::string_view value)
    {
        (void)name;
        (void)value;
    }
    /// Character data; a run may arrive in more than one call.
    /// \param text The text, never empty.
    virtual void Characters(std::string_view text) { (void)text; }
    /// A comment.
    /// \param text What lies between "<!--" and "-->".
    virtual void Comment(std::string_view text) { (void)text; }
    /// With namespaces read, a declaration on the element whose StartElement
    /// comes next.
    /// \param prefix The prefix declared; empty for the default namespace.
    /// \param uri The namespace name; empty where the default namespace is
    /// undeclared.
    virtual void StartPrefixMapping(std::string_view prefix, std::string_view uri)
    {
        (void)prefix;
        (void)uri;
    }
    /// The end of a declaration's scope, after its element's EndElement.
    /// \param prefix The prefix declared; empty for the default namespace.
    virtual void EndPrefixMapping(std::string_view prefix) { (void)prefix; }
    /// An element ends.
    /// \param name The element's name.
    virtual void EndElement(std::string_view name) { (void)name; }
    /// A processing instruction.
    /// \param target Its target.
    /// \param data What follows the target and its whitespace; empty when
    /// there is nothing.
    virtual void ProcessingInstruction(std::string_view target, std::string_view data)
    {
        (void)target;
        (void)data;
    }
    /// A reference that the reader passed over (see
    /// UTF8EventHandler::SkippedEntity).
    /// \param name The entity's name.
    virtual void SkippedEntity(std::string_view name) { (void)name; }
    /// The document type declaration. A part that the declaration does not
    /// have is a view whose `data()` is null; an empty one has a non-null
    /// `data()`.
    /// \param name The name it declares.
    /// \param publicId The public identifier.
    /// \param systemId The system identifier.
    /// \param internalSubset The internal subset as written, without its
    /// brackets.
    virtual void DocumentType(std::string_view name, std::string_view publicId, std::string_view systemId,
                              std::string_view internalSubset)
    {
        (void)name;
        (void)publicId;
        (void)systemId;
        (void)internalSubset;
    }
};

} // namespace Olvex
