#pragma once

#include "Olvex/Export.h"
#include "Olvex/UTF8Destination.h"
#include "Olvex/UTF8EventHandler.h"
#include "Olvex/Writer.h"
#include "Qel/QelBase.h"

/// \file
/// The writer of UTF-8 XML.

namespace Olvex {

/// Writes UTF-8 XML through its event handler calls, made in document order.
/// Being an event handler, it can also be installed on a reader to copy a
/// document.
///
/// - StartElement opens a tag that stays open for Attribute calls until the
///   next call that writes anything else; an element ended right away is
///   written as an empty-element tag ("<a/>").
/// - Attribute writes " name="value"", escaping """, "&" and "<" in the value
///   and writing TAB, LF and CR as "&#9;", "&#10;" and "&#13;", which a reader
///   would otherwise turn into spaces.
/// - Characters escapes "&" and "<", writes ">" as "&gt;" only where it would
///   complete "]]>", also across consecutive calls, writes a CR inside an
///   element as "&#13;", which a reader would otherwise turn into a LF, and
///   turns a form feed, which XML does not allow, into a space.
/// - Comment separates hyphens that would form "--" or end the comment with a
///   space.
/// - ProcessingInstruction writes "<?target data?>", or "<?target?>" for
///   empty data; a target "xml" in any case throws Olvex::Exception "Invalid
///   processing instruction target." and data holding "?>" throws "Invalid
///   character sequence '?>' in a processing instruction.", whatever the
///   mode, writing nothing.
/// - DocumentType writes "<!DOCTYPE name PUBLIC "p" "s" [subset]>" with the
///   parts that are not null (SYSTEM before a system identifier alone), each
///   literal in double quotes unless it holds one.
/// - SkippedEntity, for a reference a reader passed over, writes "\&name;" as
///   Writer::EntityReference does; right after a start tag it is held until
///   the next call, and dropped if that is an Attribute call (the reference
///   was in that value, which the reader reported without it).
/// - EndElement throws Olvex::Exception "Extra closing tag" when no element is
///   open and "Non-matching closing tag" when the name is not that of the
///   innermost open element; nothing is written then.
///
/// Every call throws Olvex::Exception "Writer has no destination" when the
/// writer was created without one. Strings passed in are borrowed for the
/// call only and are written as given: they must be valid UTF-8, which
/// Writer::RequireWellFormedness has checked.
class OLVEX_API UTF8Writer : public virtual Writer, public virtual UTF8EventHandler {
public:
    ~UTF8Writer() override { }
    /// Passes text to the destination without escaping, closing an open start
    /// tag first; for text that is already markup. It is not checked, also
    /// when well-formedness is required: the caller answers for it.
    /// \param text A NUL-terminated UTF-8 string, borrowed for the call.
    /// \throws Olvex::Exception when the writer has no destination.
    virtual void RawCharacters(const char* text) = 0;
};

/// Creates a UTF-8 writer, without indenting.
/// \param destination Where the text goes; the writer holds a reference to it
/// for its whole life. A null destination gives a writer whose every call
/// throws.
/// \return The writer, holding the only reference.
OLVEX_API QelBase::ReturnPtrI<UTF8Writer> CreateUTF8Writer(UTF8Destination* destination);

} // namespace Olvex
