#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

namespace Olvex {

// The wide-character form of UTF8EventHandler; the handler side of the wide writer.
class OLVEX_API WideCharEventHandler : public virtual QelBase::ReferenceCounted {
public:
    ~WideCharEventHandler() override { }
    virtual void StartElement(const wchar_t* name) { (void)name; }
    virtual void Attribute(const wchar_t* name, const wchar_t* value)
    {
        (void)name;
        (void)value;
    }
    virtual void Characters(const wchar_t* text) { (void)text; }
    virtual void Comment(const wchar_t* text) { (void)text; }
    virtual void EndElement(const wchar_t* name) { (void)name; }
};

} // namespace Olvex
