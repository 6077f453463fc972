#pragma once

#include "Olvex/Export.h"
#include "Olvex/WideCharDestination.h"
#include "Olvex/WideCharEventHandler.h"
#include "Olvex/Writer.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Writes XML as wide characters.
class OLVEX_API WideCharWriter : public virtual Writer, public virtual WideCharEventHandler {
public:
    ~WideCharWriter() override { }
    // Passes text to the destination without escaping or any check, also
    // when well-formedness is required: the caller answers for it.
    virtual void RawCharacters(const wchar_t* text) = 0;
};

OLVEX_API QelBase::ReturnPtrI<WideCharWriter> CreateWideCharWriter(WideCharDestination* destination);

} // namespace Olvex
