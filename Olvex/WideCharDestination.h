#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Receives wide text in chunks of length characters (not bytes).
class OLVEX_API WideCharDestination : public virtual QelBase::ReferenceCounted {
public:
    ~WideCharDestination() override { }
    virtual void OutputChunk(const wchar_t* data, unsigned long length) = 0;
};

} // namespace Olvex
