#pragma once

#include "Olvex/Export.h"
#include "Qel/QelBase.h"

/// \file
/// What both writers offer besides their events.

namespace Olvex {

/// What both writers share. A writer hands each call's text to its
/// destination before the call returns, keeping only the names of the open
/// elements; it escapes text and attribute values but does not check names.
/// Whatever the destination throws reaches the caller unchanged.
class OLVEX_API Writer : public virtual QelBase::ReferenceCounted {
public:
    ~Writer() override { }
    /// Writes the XML declaration `<?xml version="1.0"?>`, followed by a line
    /// feed when indenting.
    /// \param unused Not used; no encoding is named in the declaration.
    /// \throws Olvex::Exception when the writer has no destination.
    virtual void Declaration(const char* unused) = 0;
    /// Whether nested markup is indented: each start tag and comment inside
    /// an element starts a new line, indented by one tab per level, and an end
    /// tag after child markup gets a line of its own. Default off.
    /// \param enable True to indent from the next call on.
    virtual void EnableIndent(bool enable) = 0;
};

} // namespace Olvex
