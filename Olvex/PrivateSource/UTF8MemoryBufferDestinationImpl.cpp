#include "Olvex/PrivateSource/UTF8MemoryBufferDestinationImpl.h"

namespace Olvex {

UTF8MemoryBufferDestinationImpl::UTF8MemoryBufferDestinationImpl() = default;

UTF8MemoryBufferDestinationImpl::~UTF8MemoryBufferDestinationImpl() = default;

void UTF8MemoryBufferDestinationImpl::OutputChunk(const char* data, unsigned long length)
{
    // An empty chunk may come with no memory at all.
    if (length > 0)
        contents.append(data, length);
}

// Built from the length, not from a terminator: the text may contain NUL.
QelBase::ReturnString UTF8MemoryBufferDestinationImpl::GetContents()
{
    QelBase::ReturnString result(contents.size(), contents.data());
    contents.clear();
    return result;
}

QelBase::ReturnPtrI<UTF8MemoryBufferDestination> CreateUTF8MemoryBufferDestination()
{
    return QelBase::ReturnPtrI<UTF8MemoryBufferDestination>(new UTF8MemoryBufferDestinationImpl);
}

} // namespace Olvex
