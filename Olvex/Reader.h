#pragma once

#include "Olvex/Export.h"
#include "Olvex/Location.h"
#include "Olvex/ReaderOptions.h"
#include "Olvex/Source.h"
#include "Qel/QelBase.h"

/// \file
/// What every reader offers: options, parsing and the current location.

namespace Olvex {

/// Parses documents into events. Each Parse call reads one whole document and
/// either returns normally or throws; the options and the handlers stay set
/// from one call to the next, so a reader can parse many documents in turn.
///
/// Every Parse throws Olvex::Exception for input that is not well-formed or
/// not supported (its text names the fault, as "Invalid character." or "DTD
/// is not supported."), QelBase::StringConversionException for a character
/// that cannot be decoded or a character reference to a value that is not a
/// character, std::bad_alloc when memory runs out, and lets whatever a source
/// or an event handler throws pass through unchanged. Events delivered before
/// the error stay delivered.
///
/// A reader and its handlers are used by one thread at a time.
class OLVEX_API Reader : public virtual ReaderOptions {
public:
    ~Reader() override { }
    /// Parses the document that source delivers, reading it in chunks of
    /// 64000 bytes (a file source in blocks of 256000 bytes, parsed 64000 at
    /// a time), so a document from a file is never held whole.
    /// \param source Where the bytes come from; borrowed for the call only.
    /// Its encoding name is asked for once, before the first read.
    /// \throws Olvex::Exception and the other errors listed for the class.
    virtual void Parse(Source& source) = 0;
    /// Parses a document held in memory as UTF-8.
    /// \param text A NUL-terminated UTF-8 string; borrowed for the call only.
    /// \throws Olvex::Exception for a null text ("Null string.") and the other
    /// errors listed for the class.
    virtual void Parse(const char* text) = 0;
    /// Parses a document held in memory as a wide string (UTF-32 with a
    /// 4-byte wchar_t, in the machine's byte order).
    /// \param text A NUL-terminated wide string; borrowed for the call only.
    /// \throws Olvex::Exception for a null text ("Null string.") and the other
    /// errors listed for the class.
    virtual void Parse(const wchar_t* text) = 0;
    /// Where the reader is. Inside an event handler's call: where that event
    /// starts (the "<" of the tag for StartElement, Attribute and EndElement,
    /// the "<" of "<!--" for Comment, the first character of the text, or the
    /// "<" or "&" that begins it, for Characters). After Parse threw: where
    /// the error was found, or the event being delivered when a handler threw,
    /// or the end of the input read when the source threw. After Parse
    /// returned: the end of the input.
    /// \return The location, by value. Never throws.
    virtual Location GetLocation() const = 0;
};

} // namespace Olvex
