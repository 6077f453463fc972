/*
 * Serves a caller-owned byte range as a source. The constructor rejects null bytes with a nonzero
 * length and steps past a leading byte-order mark, keeping its encoding and length. ReadBytes
 * copies and ReadInPlace hands out pointers, each advancing next and shrinking left by one count,
 * which is zero at the end.
 */
#include "Olvex/PrivateSource/MemorySourceImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/ByteOrderMark.h"

#include <algorithm>
#include <cstring>

namespace Olvex {

QelBase::ReturnPtrI<Source> CreateMemorySource(const void* bytes, unsigned long length)
{
    return QelBase::ReturnPtrI<Source>(new MemorySourceImpl(bytes, length));
}

MemorySourceImpl::MemorySourceImpl(const void* bytes, unsigned long length)
    : next(static_cast<const unsigned char*>(bytes)), left(length), encoding(nullptr), skippedLength(0)
{
    if (!bytes && length > 0)
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Olvex::CreateMemorySource(): Null bytes.");
    const ByteOrderMark mark = FindByteOrderMark(next, std::min<unsigned long>(left, sLongestByteOrderMark));
    encoding = mark.encoding;
    skippedLength = mark.length;
    next += mark.length;
    left -= mark.length;
}

const char* MemorySourceImpl::GetEncoding() { return encoding; }

void MemorySourceImpl::ReadBytes(QelDataType::Binary& buffer)
{
    const unsigned long count = std::min(left, buffer.GetCapacity());
    // Skipped for a zero count, when next may be null.
    if (count > 0)
        std::memcpy(buffer.GetData(), next, count);
    buffer.SetSize(count);
    next += count;
    left -= count;
}

const void* MemorySourceImpl::ReadInPlace(unsigned long capacity, unsigned long& count)
{
    // An empty read points here, as next may be null, so the result never is.
    static const unsigned char sNothing = 0;
    count = std::min(left, capacity);
    const unsigned char* bytes = count > 0 ? next : &sNothing;
    next += count;
    left -= count;
    return bytes;
}

} // namespace Olvex
