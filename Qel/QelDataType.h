#pragma once

#include "Qel/QelExport.h"

#include <memory>

/// \file
/// Byte buffers: the block that sources fill for readers.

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

/// Blocks of bytes.
namespace QelDataType {

/// A block of bytes with a fixed capacity and a current size. Sources fill it
/// through GetData and SetSize; readers read GetSize bytes from GetData.
class QEL_API Binary {
public:
    /// An empty block with room for capacity bytes.
    /// \param capacity The number of bytes the block can hold.
    /// \throws std::bad_alloc when memory runs out.
    explicit Binary(unsigned long capacity);
    Binary(const Binary&) = delete;
    Binary& operator=(const Binary&) = delete;
    /// Frees the bytes.
    virtual ~Binary();

    /// The bytes, for writing. \return The first byte; the block owns the bytes, and the pointer stays valid
    /// for the block's whole life.
    void* GetData() noexcept { return bytes.get(); }
    /// The bytes, for reading. \return The first byte, valid for the block's whole life.
    const void* GetData() const noexcept { return bytes.get(); }
    /// How many bytes are held.
    /// \return The size, at most the capacity.
    unsigned long GetSize() const noexcept { return size; }
    /// How many bytes fit.
    /// \return The capacity given at construction.
    unsigned long GetCapacity() const noexcept { return capacity; }

    /// Sets how many bytes are held, after writing them at GetData.
    /// \param newSize The new size, at most the capacity.
    /// \throws QelBase::InvalidArgumentException for more than the capacity;
    /// the size is then unchanged.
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
