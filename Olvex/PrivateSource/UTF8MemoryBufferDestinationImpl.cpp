#include "Olvex/PrivateSource/UTF8MemoryBufferDestinationImpl.h"

namespace Olvex {

UTF8MemoryBufferDestinationImpl::UTF8MemoryBufferDestinationImpl() = default;

UTF8MemoryBufferDestinationImpl::~UTF8MemoryBufferDestinationImpl() = default;

void UTF8MemoryBufferDestinationImpl::OutputChunk(const char* data, unsigned long length)
{
    // An empty chunk may come with no memory at all.
    if (length > 0)
        contents.Append(data, length);
}

// Handed over whole, without a copy; its length, not a terminator, tells
// where it ends, since the text may contain NUL.
QelBase::ReturnString UTF8MemoryBufferDestinationImpl::GetContents() { return contents.Take(); }

QelBase::ReturnPtrI<UTF8MemoryBufferDestination> CreateUTF8MemoryBufferDestination()
{
    return QelBase::ReturnPtrI<UTF8MemoryBufferDestination>(new UTF8MemoryBufferDestinationImpl);
}

} // namespace Olvex
