#pragma once

#include "Olvex/Export.h"
#include "Olvex/Reader.h"
#include "Olvex/UTF8EventHandler.h"
#include "Qel/QelBase.h"

namespace Olvex {

// A reader that delivers UTF-8 events. A handler may call SetEventHandler from
// its StartElement to hand that element's content to another handler; the
// element's attributes and its EndElement still go to the caller.
class OLVEX_API UTF8Reader : public virtual Reader {
public:
    ~UTF8Reader() override { }
    // Sets the receiver of events at the current level; null drops them.
    virtual void SetEventHandler(UTF8EventHandler* handler) = 0;
};

OLVEX_API QelBase::ReturnPtrI<UTF8Reader> CreateUTF8Reader();

} // namespace Olvex
