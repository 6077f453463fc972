/*
 * Implements a fixed-capacity byte block whose size is set after its bytes are written, and a
 * factory that seeds a new block by copying as much of a caller's buffer as fits.
 */
#include "Qel/QelDataType.h"

#include "Qel/QelBase.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace QelDataType {

// A capacity of 0 still allocates one byte, so GetData never returns null, while GetCapacity
// reports 0.
Binary::Binary(unsigned long capacity) : bytes(new unsigned char[capacity ? capacity : 1]), capacity(capacity), size(0)
{
}

Binary::~Binary() = default;

void Binary::SetSize(unsigned long newSize)
{
    if (newSize > capacity) {
        std::wstring message = L"QelDataType::Binary::SetSize(): Size " + std::to_wstring(newSize)
            + L" exceeds the capacity of " + std::to_wstring(capacity) + L" bytes.";
        throw QelBase::ExceptionImpl<QelBase::InvalidArgumentException>(message.c_str());
    }
    size = newSize;
}

Binary* CreateBinary(unsigned long capacity, QelBase::Buffer* initialContents)
{
    auto* binary = new Binary(capacity);
    if (initialContents && initialContents->GetSize() > 0) {
        // Truncates: capacity 4 with a 10-byte buffer copies 4 bytes, so SetSize never throws
        // here.
        const unsigned long count = std::min(capacity, initialContents->GetSize());
        std::memcpy(binary->GetData(), initialContents->GetData(), count);
        binary->SetSize(count);
    }
    return binary;
}

} // namespace QelDataType
