#pragma once

#include "Qel/QelExport.h"

#include <memory>

namespace QelBase {

// A read-only view of bytes that someone else owns.
class QEL_API Buffer {
public:
    Buffer(const void* data, unsigned long size) noexcept : data(data), size(size) { }
    const void* GetData() const noexcept { return data; }
    unsigned long GetSize() const noexcept { return size; }

private:
    const void* data;
    unsigned long size;
};

} // namespace QelBase

namespace QelDataType {

// A block of bytes with a fixed capacity and a current size. Sources fill it
// through GetData and SetSize; readers read GetSize bytes from GetData.
class QEL_API Binary {
public:
    explicit Binary(unsigned long capacity);
    Binary(const Binary&) = delete;
    Binary& operator=(const Binary&) = delete;
    virtual ~Binary();

    void* GetData() noexcept { return bytes.get(); }
    const void* GetData() const noexcept { return bytes.get(); }
    unsigned long GetSize() const noexcept { return size; }
    unsigned long GetCapacity() const noexcept { return capacity; }

    // Sets how many bytes are held; more than the capacity is refused with
    // QelBase::InvalidArgumentException and leaves the size unchanged.
    void SetSize(unsigned long newSize);

private:
    std::unique_ptr<unsigned char[]> bytes;
    unsigned long capacity;
    unsigned long size;
};

// A new Binary with room for capacity bytes, owned by the caller. With
// initialContents, it starts with a copy of as many of those bytes as fit;
// otherwise it starts empty.
QEL_API Binary* CreateBinary(unsigned long capacity, QelBase::Buffer* initialContents);

} // namespace QelDataType
