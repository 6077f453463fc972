#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// The wide-character event handler, which the wide writer implements.

namespace Olvex {

/// The wide-character form of UTF8EventHandler: the calls a WideCharWriter
/// takes. No reader delivers wide events; every callback does nothing unless
/// overridden. Strings are NUL-terminated and borrowed for the call only.
class OLVEX_API WideCharEventHandler : public virtual QelBase::ReferenceCounted {
public:
    ~WideCharEventHandler() override { }
    /// An element starts.
    /// \param name The element's name.
    virtual void StartElement(const wchar_t* name) { (void)name; }
    /// An attribute of the element that started last.
    /// \param name The attribute's name.
    /// \param value The attribute's value.
    virtual void Attribute(const wchar_t* name, const wchar_t* value)
    {
        (void)name;
        (void)value;
    }
    /// Character data.
    /// \param text The text.
    virtual void Characters(const wchar_t* text) { (void)text; }
    /// A comment.
    /// \param text The comment's text.
    virtual void Comment(const wchar_t* text) { (void)text; }
    /// With namespaces read (Reader::ProcessNamespaces), a namespace
    /// declaration on the element whose StartElement comes next, one call per
    /// declaration in document order, before that StartElement.
    /// \param prefix The prefix declared; empty for the default namespace.
    /// \param uri The namespace name; empty where the default namespace is
    /// undeclared (`xmlns=""`).
    virtual void StartPrefixMapping(const wchar_t* prefix, const wchar_t* uri)
    {
        (void)prefix;
        (void)uri;
    }
    /// The end of a declaration's scope: after the EndElement of the element
    /// that declared it, one call per declaration in reverse order.
    /// \param prefix The prefix declared; empty for the default namespace.
    virtual void EndPrefixMapping(const wchar_t* prefix) { (void)prefix; }
    /// An element ends.
    /// \param name The element's name.
    virtual void EndElement(const wchar_t* name) { (void)name; }
    /// A processing instruction.
    /// \param target Its target.
    /// \param data Its data; empty when there is none.
    virtual void ProcessingInstruction(const wchar_t* target, const wchar_t* data)
    {
        (void)target;
        (void)data;
    }
    /// A reference that a reader passed over (see
    /// UTF8EventHandler::SkippedEntity).
    /// \param name The entity's name.
    virtual void SkippedEntity(const wchar_t* name) { (void)name; }
    /// A document type declaration.
    /// \param name The name of the document element it declares.
    /// \param publicId The public identifier; null when there is none.
    /// \param systemId The system identifier; null when there is none.
    /// \param internalSubset The internal subset, without its brackets; null
    /// when there is none.
    virtual void DocumentType(const wchar_t* name, const wchar_t* publicId, const wchar_t* systemId,
                              const wchar_t* internalSubset)
    {
        (void)name;
        (void)publicId;
        (void)systemId;
        (void)internalSubset;
    }
};

} // namespace Olvex
