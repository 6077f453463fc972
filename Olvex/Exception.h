#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Every error the library raises itself is thrown as
// QelBase::ExceptionImpl<Olvex::Exception>. Catch QelBase::Message& to also
// catch the conversion errors of the framework layer.
class OLVEX_API Exception : public QelBase::Message { };

} // namespace Olvex
