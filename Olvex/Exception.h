#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// The library's own exception type.

namespace Olvex {

/// Every error the library raises itself: malformed input, a misused writer,
/// a committed destination. It is thrown as
/// QelBase::ExceptionImpl<Olvex::Exception>, so catch `const
/// Olvex::Exception&`; the text (GetMessage) says what went wrong, for
/// instance "Mismatched closing tag.". Catch `const QelBase::Message&` to also
/// catch the framework's errors that pass through the library:
/// QelBase::StringConversionException for characters that cannot be encoded
/// or decoded, QelFileSystem::FileException for files that cannot be opened,
/// read or written.
class OLVEX_API Exception : public QelBase::Message { };

} // namespace Olvex
