#include "Olvex/PrivateSource/WideCharMemoryBufferDestinationImpl.h"

namespace Olvex {

WideCharMemoryBufferDestinationImpl::WideCharMemoryBufferDestinationImpl() = default;

WideCharMemoryBufferDestinationImpl::~WideCharMemoryBufferDestinationImpl() = default;

void WideCharMemoryBufferDestinationImpl::OutputChunk(const wchar_t* data, unsigned long length)
{
    // An empty chunk may come with no memory at all.
    if (length > 0)
        contents.append(data, length);
}

// Two per character, not sizeof(wchar_t): callers rely on this figure as it
// is, so it must not change with the platform's width of wchar_t.
unsigned long WideCharMemoryBufferDestinationImpl::GetBufferSize() const { return contents.size() * 2; }

// Built from the length, not from a terminator: the text may contain NUL.
QelBase::ReturnWString WideCharMemoryBufferDestinationImpl::GetContents()
{
    QelBase::ReturnWString result(contents.size(), contents.data());
    contents.clear();
    return result;
}

QelBase::ReturnPtrI<WideCharMemoryBufferDestination> CreateWideCharMemoryBufferDestination()
{
    return QelBase::ReturnPtrI<WideCharMemoryBufferDestination>(new WideCharMemoryBufferDestinationImpl);
}

} // namespace Olvex
