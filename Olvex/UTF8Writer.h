#pragma once

#include "Olvex/Export.h"
#include "Olvex/UTF8Destination.h"
#include "Olvex/UTF8EventHandler.h"
#include "Olvex/Writer.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Writes UTF-8 XML. Being an event handler, it can be installed on a reader.
class OLVEX_API UTF8Writer : public virtual Writer, public virtual UTF8EventHandler {
public:
    ~UTF8Writer() override { }
    // Passes text to the destination without escaping or any check, also
    // when well-formedness is required: the caller answers for it.
    virtual void RawCharacters(const char* text) = 0;
};

OLVEX_API QelBase::ReturnPtrI<UTF8Writer> CreateUTF8Writer(UTF8Destination* destination);

} // namespace Olvex
