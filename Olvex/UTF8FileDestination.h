#pragma once

#include "Olvex/Export.h"
#include "Olvex/UTF8Destination.h"
#include "Qel/QelBase.h"

namespace Olvex {

// Writes UTF-8 text to a file. The file receives the whole document at Commit,
// or failing that when the destination is released, replacing what was there;
// unless Discard was called, which leaves it as it was.
class OLVEX_API UTF8FileDestination : public UTF8Destination {
public:
    ~UTF8FileDestination() override { }
    // Pushes the bytes written so far to the operating system.
    virtual void Flush() = 0;
    // Flushes, makes the file durable and replaces the target with it in one
    // step. A failure is thrown, naming the path and the system's reason, and
    // leaves the target as it was. After Commit, successful or not, every
    // OutputChunk throws and the release does nothing more.
    virtual void Commit() = 0;
    // Gives up the document: the target keeps its content, and the bytes
    // written so far are removed at the release. For a writer that finds half
    // way through that its document must not replace the old one. After
    // Discard every OutputChunk and Commit throws.
    virtual void Discard() = 0;
};

OLVEX_API QelBase::ReturnPtrI<UTF8FileDestination> CreateUTF8FileDestination(const wchar_t* path,
                                                                             bool writeByteOrderMark);

} // namespace Olvex
