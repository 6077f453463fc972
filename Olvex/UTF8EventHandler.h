#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Receives a document's events as NUL-terminated UTF-8 strings that are valid
// only during the call. Every callback does nothing unless overridden.
class OLVEX_API UTF8EventHandler : public virtual QelBase::ReferenceCounted {
public:
    ~UTF8EventHandler() override { }
    virtual void StartElement(const char* name) { (void)name; }
    virtual void Attribute(const char* name, const char* value)
    {
        (void)name;
        (void)value;
    }
    virtual void Characters(const char* text) { (void)text; }
    virtual void Comment(const char* text) { (void)text; }
    virtual void EndElement(const char* name) { (void)name; }
};

} // namespace Olvex
