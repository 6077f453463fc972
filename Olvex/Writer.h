#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// What both writers offer besides their events.

namespace Olvex {

/// What both writers share. A writer hands each call's text to its
/// destination before the call returns, keeping only the names of the open
/// elements; it escapes text and attribute values but checks names and
/// characters only when RequireWellFormedness is on. Whatever the destination
/// throws reaches the caller unchanged.
class OLVEX_API Writer : public virtual QelBase::ReferenceCounted {
public:
    ~Writer() override { }
    /// Writes the XML declaration `<?xml version="1.0"?>`, followed by a line
    /// feed when indenting.
    /// \param unused Not used; no encoding is named in the declaration.
    /// \throws Olvex::Exception when the writer has no destination.
    virtual void Declaration(const char* unused) = 0;
    /// Whether nested markup is indented: each start tag and comment inside
    /// an element starts a new line, indented by one tab per level up to the
    /// maximum indentation depth (SetMaximumIndentDepth), and an end tag after
    /// child markup gets a line of its own. Default off.
    /// \param enable True to indent from the next call on.
    virtual void EnableIndent(bool enable) = 0;
    /// How many tabs a line gets at most when indenting: markup nested deeper
    /// is indented as much as at that depth, so that the indentation of a
    /// deeply nested document stays in proportion to its size. Default 32.
    /// \param depth The most tabs per line; 0 for no limit.
    virtual void SetMaximumIndentDepth(unsigned long depth) = 0;
    /// Whether a call whose text would leave the document not well formed is
    /// refused. Such a call then throws Olvex::Exception and writes nothing,
    /// and the writer stays as it was, so the caller may go on: "Invalid
    /// name." for an element or attribute name that is not an XML name,
    /// "Invalid character." for a character that XML cannot hold (controls
    /// other than TAB, LF and CR, U+FFFE, U+FFFF, an unpaired surrogate,
    /// beyond U+10FFFF) in text, an attribute value or a comment, "Invalid
    /// UTF-8 sequence." for malformed UTF-8 there, "Invalid character
    /// sequence '--' in a comment.", "Comment ends with '-'.", "Only one
    /// document element allowed.", "Text outside the document element." for
    /// text there that is not whitespace, "Attribute outside a start tag.",
    /// "Duplicate attribute." and "Declaration must come first.". Default off;
    /// RawCharacters is never checked.
    /// \param require True to check from the next call on.
    virtual void RequireWellFormedness(bool require) = 0;
    /// Whether names are taken with XML namespaces, in the form a reader
    /// reports them with Reader::ProcessNamespaces: "{uri}local" for a name
    /// in a namespace, the local name for one in none. Default off: names are
    /// written as given. With true, the mappings received through
    /// StartPrefixMapping are written as declarations on the next element;
    /// each name is written with the prefix bound to its uri in scope (the
    /// innermost; never the default namespace for an attribute), and a uri
    /// without one gets a new prefix ("ns1", "ns2", ... not in scope)
    /// declared on the element. An element in no namespace where a default
    /// one is in scope gets `xmlns=""`. With RequireWellFormedness, a local
    /// name with a colon is refused ("Invalid qualified name."), and so is a
    /// mapping that a reader with namespaces would refuse, with its text.
    /// Set before writing the document.
    /// \param process True to take names with namespaces.
    virtual void ProcessNamespaces(bool process) = 0;
    /// Writes the reference "\&name;" as content, closing an open start tag
    /// first: an entity that a reader passed over (the writer's
    /// SkippedEntity writes the same), so that a reader feeding a writer keeps
    /// it. With RequireWellFormedness, a name that is not an XML name throws
    /// Olvex::Exception "Invalid name." and one outside the document element
    /// "Entity reference outside the document element.", writing nothing.
    /// \param name The entity's name, NUL-terminated UTF-8, borrowed for the
    /// call.
    /// \throws Olvex::Exception when the writer has no destination.
    virtual void EntityReference(const char* name) = 0;
};

} // namespace Olvex
