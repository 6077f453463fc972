#pragma once

#include "Qel/QelExport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace QelBase {

// Root of every counted object. Interfaces inherit it as a public virtual base
// so that an object implementing several of them has exactly one count.
class QEL_API ReferenceCounted {
public:
    virtual ~ReferenceCounted() { }
    virtual void AddRef() const = 0;
    virtual void Release() const = 0;
};

// Holds one counted reference, or nothing. Taking a raw pointer adds a
// reference; dropping one clears the pointer first and then releases it, so a
// destructor that reaches back into the holder sees it already empty.
template <class T> class ReturnPtrI;

template <class T> class SmartPtrI {
public:
    SmartPtrI() noexcept : pointer(nullptr) { }
    SmartPtrI(T* object) noexcept : pointer(object) { Acquire(); }
    SmartPtrI(const SmartPtrI& other) noexcept : pointer(other.pointer) { Acquire(); }
    SmartPtrI(SmartPtrI&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    template <class U> SmartPtrI(const SmartPtrI<U>& other) noexcept : pointer(other.Get()) { Acquire(); }
    template <class U> SmartPtrI(SmartPtrI<U>&& other) noexcept : pointer(other.Detach()) { }
    template <class U> SmartPtrI(ReturnPtrI<U>&& other) noexcept : pointer(other.Detach()) { }
    ~SmartPtrI() { Reset(nullptr); }

    SmartPtrI& operator=(T* object) noexcept
    {
        SmartPtrI(object).Swap(*this);
        return *this;
    }
    SmartPtrI& operator=(const SmartPtrI& other) noexcept
    {
        SmartPtrI(other).Swap(*this);
        return *this;
    }
    SmartPtrI& operator=(SmartPtrI&& other) noexcept
    {
        SmartPtrI(std::move(other)).Swap(*this);
        return *this;
    }
    template <class U> SmartPtrI& operator=(const SmartPtrI<U>& other) noexcept
    {
        SmartPtrI(other).Swap(*this);
        return *this;
    }
    template <class U> SmartPtrI& operator=(SmartPtrI<U>&& other) noexcept
    {
        SmartPtrI(std::move(other)).Swap(*this);
        return *this;
    }
    template <class U> SmartPtrI& operator=(ReturnPtrI<U>&& other) noexcept
    {
        SmartPtrI(std::move(other)).Swap(*this);
        return *this;
    }

    T* Get() const noexcept { return pointer; }
    T* operator->() const noexcept { return pointer; }
    T& operator*() const noexcept { return *pointer; }
    explicit operator bool() const noexcept { return pointer != nullptr; }

    // Hands the reference to the caller, who becomes responsible for releasing it.
    T* Detach() noexcept
    {
        T* object = pointer;
        pointer = nullptr;
        return object;
    }

    void Reset(T* object) noexcept
    {
        if (object == pointer)
            return;
        if (object)
            object->AddRef();
        T* old = pointer;
        pointer = object;
        if (old)
            old->Release();
    }

    void Swap(SmartPtrI& other) noexcept { std::swap(pointer, other.pointer); }

private:
    void Acquire() const noexcept
    {
        if (pointer)
            pointer->AddRef();
    }

    T* pointer;
};

// Carries the one reference a factory hands out. Move-only: whoever receives it
// (usually a SmartPtrI) takes the reference over; if nobody does, it is
// released when the carrier dies, so a discarded result does not leak.
template <class T> class ReturnPtrI {
public:
    explicit ReturnPtrI(T* object) noexcept : pointer(object)
    {
        if (pointer)
            pointer->AddRef();
    }
    ReturnPtrI(ReturnPtrI&& other) noexcept : pointer(other.Detach()) { }
    template <class U> ReturnPtrI(ReturnPtrI<U>&& other) noexcept : pointer(other.Detach()) { }
    ReturnPtrI(const ReturnPtrI&) = delete;
    ReturnPtrI& operator=(const ReturnPtrI&) = delete;
    ReturnPtrI& operator=(ReturnPtrI&&) = delete;
    ~ReturnPtrI()
    {
        if (T* object = Detach())
            object->Release();
    }

    T* Get() const noexcept { return pointer; }
    T* operator->() const noexcept { return pointer; }

    T* Detach() noexcept
    {
        T* object = pointer;
        pointer = nullptr;
        return object;
    }

private:
    T* pointer;
};

template <class T> struct DeleteC {
    void operator()(T* object) const noexcept { delete object; }
};

// Sole owner of a heap object; deletes it through its (virtual) destructor.
template <class T, class Deleter = DeleteC<T>> class StrongPtr {
public:
    StrongPtr() noexcept : pointer(nullptr) { }
    explicit StrongPtr(T* object) noexcept : pointer(object) { }
    StrongPtr(StrongPtr&& other) noexcept : pointer(other.Detach()) { }
    StrongPtr(const StrongPtr&) = delete;
    StrongPtr& operator=(const StrongPtr&) = delete;
    StrongPtr& operator=(StrongPtr&& other) noexcept
    {
        Reset(other.Detach());
        return *this;
    }
    ~StrongPtr() { Reset(nullptr); }

    T* Get() const noexcept { return pointer; }
    T* operator->() const noexcept { return pointer; }
    T& operator*() const noexcept { return *pointer; }
    explicit operator bool() const noexcept { return pointer != nullptr; }

    T* Detach() noexcept
    {
        T* object = pointer;
        pointer = nullptr;
        return object;
    }

    void Reset(T* object) noexcept
    {
        T* old = pointer;
        pointer = object;
        if (old && old != object)
            Deleter()(old);
    }

private:
    T* pointer;
};

constexpr unsigned short MESSAGE_DOMAIN_UNKNOWN = 0;

// A domain, an id and a wide text: the payload of every exception the
// framework and the library throw. Catch QelBase::Message& to catch them all.
class QEL_API Message {
public:
    Message();
    Message(const Message&);
    Message(Message&&) noexcept;
    Message& operator=(const Message&);
    Message& operator=(Message&&) noexcept;
    ~Message();

    void SetDomainAndID(unsigned short domain, int id) noexcept;
    void SetMessage(const wchar_t* text);

    const wchar_t* GetMessage() const noexcept;
    unsigned short GetDomain() const noexcept;
    int GetID() const noexcept;

private:
    std::wstring text;
    unsigned short domain;
    int id;
};

// Raised when a number or a character cannot be converted.
class QEL_API StringConversionException : public Message { };

// Raised when an argument lies outside what an operation accepts.
class QEL_API InvalidArgumentException : public Message { };

// The thrown form of a message class: built from the text alone, with the
// unknown domain and id -1. A null text becomes the empty text.
template <class T> class QEL_API ExceptionImpl : public T {
public:
    explicit ExceptionImpl(const wchar_t* message)
    {
        this->SetDomainAndID(MESSAGE_DOMAIN_UNKNOWN, -1);
        this->SetMessage(message ? message : L"");
    }
};

template <class CharType> class BasicTextBuilder;

// An owned, NUL-terminated string with its length, which may hold NUL
// characters of its own.
template <class CharType> class BasicReturnString {
public:
    BasicReturnString() noexcept : data(nullptr), length(0) { }
    // Copies length characters from text.
    BasicReturnString(unsigned long textLength, const CharType* text) : data(Allocate(textLength)), length(textLength)
    {
        if (textLength > 0)
            std::char_traits<CharType>::copy(data.get(), text, textLength);
        data.get()[textLength] = CharType();
    }
    BasicReturnString(const BasicReturnString& other) : BasicReturnString(other.length, other.Get()) { }
    BasicReturnString(BasicReturnString&& other) noexcept : data(std::move(other.data)), length(other.length)
    {
        other.length = 0;
    }
    BasicReturnString& operator=(const BasicReturnString& other)
    {
        if (this != &other)
            BasicReturnString(other).Swap(*this);
        return *this;
    }
    BasicReturnString& operator=(BasicReturnString&& other) noexcept
    {
        BasicReturnString(std::move(other)).Swap(*this);
        return *this;
    }

    const CharType* Get() const noexcept { return data ? data.get() : Empty(); }
    unsigned long GetLength() const noexcept { return length; }

    void Swap(BasicReturnString& other) noexcept
    {
        data.swap(other.data);
        std::swap(length, other.length);
    }

private:
    friend class BasicTextBuilder<CharType>;

    struct Free {
        void operator()(CharType* text) const noexcept { std::free(text); }
    };

    // Takes over storage from std::malloc that holds a terminated string.
    BasicReturnString(CharType* adopted, unsigned long textLength) noexcept : data(adopted), length(textLength) { }

    static CharType* Allocate(unsigned long textLength)
    {
        auto* text = static_cast<CharType*>(std::malloc((static_cast<std::size_t>(textLength) + 1) * sizeof(CharType)));
        if (!text)
            throw std::bad_alloc();
        return text;
    }

    static const CharType* Empty() noexcept
    {
        static const CharType empty = CharType();
        return &empty;
    }

    std::unique_ptr<CharType, Free> data;
    unsigned long length;
};

// Gathers text piece by piece, with appends cheap enough for hot loops, and
// hands it over as a ReturnString without copying it again. Large texts grow
// by reallocation, which the C library can often do in place or by remapping
// pages rather than by copying.
template <class CharType> class BasicTextBuilder {
public:
    BasicTextBuilder() noexcept : data(nullptr), length(0), capacity(0) { }
    BasicTextBuilder(const BasicTextBuilder&) = delete;
    BasicTextBuilder& operator=(const BasicTextBuilder&) = delete;
    ~BasicTextBuilder() { std::free(data); }

    void Append(const CharType* text, std::size_t count)
    {
        if (capacity - length <= count)
            Reserve(length + count + 1);
        std::char_traits<CharType>::copy(data + length, text, count);
        length += count;
    }
    void Append(CharType character) { Append(1, character); }
    void Append(std::size_t count, CharType character)
    {
        if (capacity - length <= count)
            Reserve(length + count + 1);
        std::char_traits<CharType>::assign(data + length, count, character);
        length += count;
    }

    // Forgets the text but keeps the storage for what comes next.
    void Clear() noexcept { length = 0; }

    const CharType* GetData() const noexcept { return data; }
    std::size_t GetLength() const noexcept { return length; }

    // Everything gathered so far; the builder starts again empty.
    BasicReturnString<CharType> Take()
    {
        if (!data)
            return BasicReturnString<CharType>();
        data[length] = CharType();
        BasicReturnString<CharType> text(data, static_cast<unsigned long>(length));
        data = nullptr;
        length = capacity = 0;
        return text;
    }

private:
    void Reserve(std::size_t needed)
    {
        std::size_t grown = capacity < 128 ? 256 : capacity * 2;
        if (grown < needed)
            grown = needed;
        void* moved = std::realloc(data, grown * sizeof(CharType));
        if (!moved)
            throw std::bad_alloc();
        data = static_cast<CharType*>(moved);
        capacity = grown;
    }

    CharType* data;
    std::size_t length;
    std::size_t capacity;
};

using ReturnString = BasicReturnString<char>;
using ReturnWString = BasicReturnString<wchar_t>;
using TextBuilder = BasicTextBuilder<char>;
using WideTextBuilder = BasicTextBuilder<wchar_t>;

constexpr wchar_t UNICODE_BYTE_ORDER_MARK[] = {0xFEFF, 0};

// Raises StringConversionException with "Invalid codepoint U+XXXX.": the
// value in upper-case hexadecimal, at least four digits.
[[noreturn]] QEL_API void ThrowInvalidCodePoint(std::uint32_t codePoint);

// Writes the UTF-8 form of codePoint at output, which has room for four
// bytes, and returns its length. Every value up to U+10FFFF is written, a
// surrogate in its three-byte form; larger values are refused with
// ThrowInvalidCodePoint. Inline, as decoders call it for every character.
inline std::size_t WriteUTF8(char* output, std::uint32_t codePoint)
{
    auto* out = reinterpret_cast<unsigned char*>(output);
    if (codePoint < 0x80) {
        out[0] = static_cast<unsigned char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    if (codePoint > 0x10FFFF)
        ThrowInvalidCodePoint(codePoint);
    out[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// UTF-8 form of a wide (UTF-32) string. Surrogates and values above U+10FFFF
// are refused with StringConversionException, or replaced by U+FFFD when
// substituteInvalid is true.
QEL_API ReturnString WideCharToUTF8(const wchar_t* text, bool substituteInvalid);

// Widens a byte string. Bytes above 0x7F are refused with
// StringConversionException unless acceptAllBytes is true, in which case every
// byte becomes the character of the same value.
QEL_API ReturnWString ASCIIToWideChar(const char* text, bool acceptAllBytes);

// Value of a string of hexadecimal digits (either case). With allowPrefix a
// leading "0x" or "0X" is accepted. Empty strings, other characters and values
// above 0xFFFFFFFF are refused with StringConversionException.
QEL_API unsigned int HexToUnsignedInt(const char* digits, bool allowPrefix);

// Value of a string of decimal digits, without sign. Empty strings, other
// characters and values above INT_MAX are refused with StringConversionException.
QEL_API int DecimalToInt(const char* digits);

} // namespace QelBase
