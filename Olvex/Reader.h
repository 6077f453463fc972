#pragma once

#include "Olvex/Export.h"
#include "Olvex/Location.h"
#include "Olvex/Source.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Parses documents into events. Each Parse call reads one whole document and
// either returns normally or throws.
class OLVEX_API Reader : public virtual QelBase::ReferenceCounted {
public:
    ~Reader() override { }
    // Whether character data made only of whitespace is dropped (default true).
    virtual void SkipIgnorableWhitespace(bool skip) = 0;
    // Whether more than one top-level element is accepted (default false).
    virtual void AllowMultipleDocumentElements(bool allow) = 0;
    virtual void Parse(Source& source) = 0;
    // A NUL-terminated UTF-8 string.
    virtual void Parse(const char* text) = 0;
    // A NUL-terminated wide string.
    virtual void Parse(const wchar_t* text) = 0;
    // Where the reader is. Inside an event handler's call: where that event
    // starts (the "<" of the tag for StartElement, Attribute and EndElement,
    // the "<" of "<!--" for Comment, the first character of the text, or the
    // "<" or "&" that begins it, for Characters). After Parse threw: where the
    // error was found, or the event being delivered when a handler threw, or
    // the end of the input read when the source threw. After Parse returned:
    // the end of the input.
    virtual Location GetLocation() const = 0;
};

} // namespace Olvex
