#pragma once

#include "Olvex/Export.h"
#include "Olvex/WideCharDestination.h"
#include "Olvex/WideCharEventHandler.h"
#include "Olvex/Writer.h"
#include "Qel/QelBase.h"

/// \file
/// The writer of XML as wide characters.

namespace Olvex {

/// Writes XML as wide characters: the same output as UTF8Writer, with the
/// same escaping, indenting and errors, character for character. Characters
/// are passed through as they are, checked only when
/// Writer::RequireWellFormedness is on; a 16-bit wchar_t holds characters
/// beyond U+FFFF as surrogate pairs.
class OLVEX_API WideCharWriter : public virtual Writer, public virtual WideCharEventHandler {
public:
    ~WideCharWriter() override { }
    /// Passes text to the destination without escaping, closing an open start
    /// tag first. It is not checked, also when well-formedness is required:
    /// the caller answers for it.
    /// \param text A NUL-terminated wide string, borrowed for the call.
    /// \throws Olvex::Exception when the writer has no destination.
    virtual void RawCharacters(const wchar_t* text) = 0;
};

/// Creates a wide writer, without indenting.
/// \param destination Where the text goes; the writer holds a reference to it
/// for its whole life. A null destination gives a writer whose every call
/// throws.
/// \return The writer, holding the only reference.
OLVEX_API QelBase::ReturnPtrI<WideCharWriter> CreateWideCharWriter(WideCharDestination* destination);

} // namespace Olvex
