#pragma once

#include "Olvex/Export.h"
#include "Olvex/Reader.h"
#include "Olvex/UTF8EventHandler.h"
#include "Olvex/UTF8ViewEventHandler.h"
#include "Qel/QelBase.h"

/// \file
/// The reader that delivers UTF-8 events.

namespace Olvex {

/// A reader that delivers UTF-8 events to a stack of handlers, one level per
/// open element; a level's handler is a UTF8EventHandler (C strings) or a
/// UTF8ViewEventHandler (strings with their lengths). A handler may call
/// SetEventHandler or SetViewEventHandler from its StartElement to
/// hand that element's content (its child elements, text and comments) to
/// another handler; the element's attributes and its EndElement still go to
/// the handler that received its StartElement, and after the EndElement
/// events go to that handler again. A parse that throws leaves the stack as
/// deep as it found it.
class OLVEX_API UTF8Reader : public virtual Reader {
public:
    ~UTF8Reader() override { }
    /// Sets the receiver of events at the current level: for the whole
    /// document when called between parses, for the current element's content
    /// when called from a StartElement.
    /// \param handler The new receiver, or null to drop the events. The reader
    /// holds a reference to it until it is replaced or its level ends.
    virtual void SetEventHandler(UTF8EventHandler* handler) = 0;
    /// Sets a receiver of events that takes every string with its length, at
    /// the current level, as SetEventHandler does: it replaces the handler of
    /// either kind at that level, and its StartElement may hand the content
    /// on with either call. It spares the handler the measuring of each
    /// string.
    /// \param handler The new receiver, or null to drop the events. The reader
    /// holds a reference to it until it is replaced or its level ends.
    virtual void SetViewEventHandler(UTF8ViewEventHandler* handler) = 0;
};

/// Creates a reader with the default options and no handler.
/// \return The reader, holding the only reference.
OLVEX_API QelBase::ReturnPtrI<UTF8Reader> CreateUTF8Reader();

} // namespace Olvex
