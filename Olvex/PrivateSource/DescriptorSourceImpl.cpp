#include "Olvex/PrivateSource/DescriptorSourceImpl.h"

#include "Olvex/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Olvex {

QelBase::ReturnPtrI<Source> CreateDescriptorSource(int descriptor)
{
    return QelBase::ReturnPtrI<Source>(new DescriptorSourceImpl(descriptor));
}

// A pipe may hand over fewer bytes than a mark has, so the search reads until
// it has enough or the input ends, as a file's would.
DescriptorSourceImpl::DescriptorSourceImpl(int descriptor)
    : descriptor(descriptor), sniffed(), sniffedStart(0), sniffedEnd(0), ended(false), encoding(nullptr),
      skippedLength(0)
{
    while (sniffedEnd < sizeof sniffed) {
        const std::size_t count = Read(sniffed + sniffedEnd, sizeof sniffed - sniffedEnd);
        if (count == 0)
            break;
        sniffedEnd += count;
    }
    const ByteOrderMark mark = FindByteOrderMark(sniffed, sniffedEnd);
    encoding = mark.encoding;
    skippedLength = mark.length;
    sniffedStart = mark.length;
}

const char* DescriptorSourceImpl::GetEncoding() { return encoding; }

// One read per call: a pipe's bytes reach the parser as they arrive rather
// than once a whole buffer has gathered.
void DescriptorSourceImpl::ReadBytes(QelDataType::Binary& buffer)
{
    buffer.SetSize(0);
    auto* data = static_cast<unsigned char*>(buffer.GetData());
    const std::size_t capacity = buffer.GetCapacity();
    const std::size_t kept = std::min(sniffedEnd - sniffedStart, capacity);
    std::memcpy(data, sniffed + sniffedStart, kept);
    sniffedStart += kept;
    const std::size_t count = kept < capacity ? Read(data + kept, capacity - kept) : 0;
    buffer.SetSize(static_cast<unsigned long>(kept + count));
}

std::size_t DescriptorSourceImpl::Read(void* into, std::size_t capacity)
{
    // A terminal would wait for more after the end it reported: the end is
    // asked for only once.
    if (ended)
        return 0;
    // One call stays well below what every platform accepts.
    capacity = std::min<std::size_t>(capacity, 1u << 30);
    int error;
    for (;;) {
        const ssize_t count = ::read(descriptor, into, capacity);
        if (count > 0)
            return static_cast<std::size_t>(count);
        if (count == 0) {
            ended = true;
            return 0;
        }
        error = errno;
        if (error != EINTR)
            break;
    }
    const std::string reason = std::generic_category().message(error);
    const QelBase::ReturnWString wideReason = QelBase::ASCIIToWideChar(reason.c_str(), true);
    const std::wstring message = L"Cannot read from descriptor " + std::to_wstring(descriptor) + L": "
        + std::wstring(wideReason.Get(), wideReason.GetLength()) + L".";
    throw QelBase::ExceptionImpl<Olvex::Exception>(message.c_str());
}

} // namespace Olvex
