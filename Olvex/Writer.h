#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

namespace Olvex {

// What both writers share.
class OLVEX_API Writer : public virtual QelBase::ReferenceCounted {
public:
    ~Writer() override { }
    // Writes the XML declaration (version 1.0); the argument is not used.
    virtual void Declaration(const char* unused) = 0;
    // Whether nested markup is indented with line feeds and tabs (default off).
    virtual void EnableIndent(bool enable) = 0;
    // Whether a call whose text would leave the document not well-formed is
    // refused (default off). When on, such a call throws and writes nothing,
    // and the writer stays as it was, so the caller may go on. It applies
    // from the next call on; RawCharacters is never checked.
    virtual void RequireWellFormedness(bool require) = 0;
};

} // namespace Olvex
