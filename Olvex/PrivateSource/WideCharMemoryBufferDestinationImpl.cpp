#include "Olvex/PrivateSource/WideCharMemoryBufferDestinationImpl.h"

namespace Olvex {

WideCharMemoryBufferDestinationImpl::WideCharMemoryBufferDestinationImpl() = default;

WideCharMemoryBufferDestinationImpl::~WideCharMemoryBufferDestinationImpl() = default;

void WideCharMemoryBufferDestinationImpl::OutputChunk(const wchar_t* data, unsigned long length)
{
    // An empty chunk may come with no memory at all.
    if (length > 0)
        contents.Append(data, length);
}

// Two per character, not sizeof(wchar_t): callers rely on this figure as it
// is, so it must not change with the platform's width of wchar_t.
unsigned long WideCharMemoryBufferDestinationImpl::GetBufferSize() const
{
    return static_cast<unsigned long>(contents.GetLength() * 2);
}

// Handed over whole, without a copy; its length, not a terminator, tells
// where it ends, since the text may contain NUL.
QelBase::ReturnWString WideCharMemoryBufferDestinationImpl::GetContents() { return contents.Take(); }

QelBase::ReturnPtrI<WideCharMemoryBufferDestination> CreateWideCharMemoryBufferDestination()
{
    return QelBase::ReturnPtrI<WideCharMemoryBufferDestination>(new WideCharMemoryBufferDestinationImpl);
}

} // namespace Olvex
