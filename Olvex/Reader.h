#pragma once

#include "Olvex/Export.h"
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
};

} // namespace Olvex
