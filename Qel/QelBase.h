#pragma once

#include "Qel/QelExport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

/// \file
/// The framework's counted objects and pointers, messages, strings and
/// conversions.

/// Counted objects and their pointers, messages and exceptions, strings.
namespace QelBase {

/// Root of every counted object. Interfaces inherit it as a public virtual
/// base so that an object implementing several of them has exactly one count.
/// Objects are created with a count of 0 and delete themselves when the count
/// returns to 0; hold them in a SmartPtrI rather than calling AddRef and
/// Release by hand. Mix in QelSynch::ReferenceCountedImpl to implement both.
class QEL_API ReferenceCounted {
public:
    virtual ~ReferenceCounted() { }
    /// Takes one more reference.
    virtual void AddRef() const = 0;
    /// Drops one reference; the object deletes itself when it was the last.
    virtual void Release() const = 0;
};

template <class T> class ReturnPtrI;

/// Holds one counted reference, or nothing. Taking a raw pointer adds a
/// reference; dropping one clears the pointer first and then releases it, so
/// a destructor that reaches back into the holder sees it already empty.
/// Taking over a ReturnPtrI, as from a factory, adopts its reference.
/// \tparam T A class derived from ReferenceCounted.
template <class T> class SmartPtrI {
public:
    /// Holds nothing.
    SmartPtrI() noexcept : pointer(nullptr) { }
    /// Takes a reference of its own to object. \param object The object, or null.
    SmartPtrI(T* object) noexcept : pointer(object) { Acquire(); }
    /// Takes another reference to other's object. \param other The holder to share with.
    SmartPtrI(const SmartPtrI& other) noexcept : pointer(other.pointer) { Acquire(); }
    /// Takes other's reference over. \param other The holder to empty.
    SmartPtrI(SmartPtrI&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    /// Takes another reference to other's object, of a derived class. \param other The holder to share with.
    template <class U> SmartPtrI(const SmartPtrI<U>& other) noexcept : pointer(other.Get()) { Acquire(); }
    /// Takes other's reference over, of a derived class. \param other The holder to empty.
    template <class U> SmartPtrI(SmartPtrI<U>&& other) noexcept : pointer(other.Detach()) { }
    /// Takes over the reference a factory handed out. \param other The carrier to empty.
    template <class U> SmartPtrI(ReturnPtrI<U>&& other) noexcept : pointer(other.Detach()) { }
    /// Releases the reference held, if any.
    ~SmartPtrI() { Reset(nullptr); }

    /// Holds object instead, with a reference of its own.
    /// \param object The object, or null. \return This holder.
    SmartPtrI& operator=(T* object) noexcept
    {
        SmartPtrI(object).Swap(*this);
        return *this;
    }
    /// Shares other's object instead. \param other The holder to share with. \return This holder.
    SmartPtrI& operator=(const SmartPtrI& other) noexcept
    {
        SmartPtrI(other).Swap(*this);
        return *this;
    }
    /// Takes other's reference over instead. \param other The holder to empty. \return This holder.
    SmartPtrI& operator=(SmartPtrI&& other) noexcept
    {
        SmartPtrI(std::move(other)).Swap(*this);
        return *this;
    }
    /// Shares other's object, of a derived class, instead.
    /// \param other The holder to share with. \return This holder.
    template <class U> SmartPtrI& operator=(const SmartPtrI<U>& other) noexcept
    {
        SmartPtrI(other).Swap(*this);
        return *this;
    }
    /// Takes other's reference, to a derived class, over instead.
    /// \param other The holder to empty. \return This holder.
    template <class U> SmartPtrI& operator=(SmartPtrI<U>&& other) noexcept
    {
        SmartPtrI(std::move(other)).Swap(*this);
        return *this;
    }
    /// Takes over the reference a factory handed out, instead.
    /// \param other The carrier to empty. \return This holder.
    template <class U> SmartPtrI& operator=(ReturnPtrI<U>&& other) noexcept
    {
        SmartPtrI(std::move(other)).Swap(*this);
        return *this;
    }

    /// The object held; the reference stays with this holder. \return The object, or null.
    T* Get() const noexcept { return pointer; }
    /// Reaches the object held, which must not be null. \return The object.
    T* operator->() const noexcept { return pointer; }
    /// The object held, which must not be null. \return The object.
    T& operator*() const noexcept { return *pointer; }
    /// Whether an object is held. \return False when the holder is empty.
    explicit operator bool() const noexcept { return pointer != nullptr; }

    /// Hands the reference to the caller, who becomes responsible for
    /// releasing it; the holder is left empty.
    /// \return The object, or null.
    T* Detach() noexcept
    {
        T* object = pointer;
        pointer = nullptr;
        return object;
    }

    /// Holds object instead, adding a reference to it and releasing the old one.
    /// \param object The new object, or null.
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

    /// Exchanges the objects of two holders; no count changes.
    /// \param other The other holder.
    void Swap(SmartPtrI& other) noexcept { std::swap(pointer, other.pointer); }

private:
    void Acquire() const noexcept
    {
        if (pointer)
            pointer->AddRef();
    }

    T* pointer;
};

/// Carries the one reference a factory hands out. Move-only: whoever receives
/// it (usually a SmartPtrI) takes the reference over; if nobody does, it is
/// released when the carrier dies, so a discarded result does not leak.
/// \tparam T A class derived from ReferenceCounted.
template <class T> class ReturnPtrI {
public:
    /// Takes a reference to a new object. \param object The object, or null.
    explicit ReturnPtrI(T* object) noexcept : pointer(object)
    {
        if (pointer)
            pointer->AddRef();
    }
    /// Takes other's reference over. \param other The carrier to empty.
    ReturnPtrI(ReturnPtrI&& other) noexcept : pointer(other.Detach()) { }
    /// Takes other's reference, to a derived class, over. \param other The carrier to empty.
    template <class U> ReturnPtrI(ReturnPtrI<U>&& other) noexcept : pointer(other.Detach()) { }
    ReturnPtrI(const ReturnPtrI&) = delete;
    ReturnPtrI& operator=(const ReturnPtrI&) = delete;
    ReturnPtrI& operator=(ReturnPtrI&&) = delete;
    /// Releases the reference unless someone took it over.
    ~ReturnPtrI()
    {
        if (T* object = Detach())
            object->Release();
    }

    /// The object carried; the reference stays with the carrier. \return The object, or null.
    T* Get() const noexcept { return pointer; }
    /// Reaches the object carried, which must not be null. \return The object.
    T* operator->() const noexcept { return pointer; }

    /// Hands the reference to the caller, who becomes responsible for
    /// releasing it; the carrier is left empty.
    /// \return The object, or null.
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

/// The domain of messages that name none, as every exception built by ExceptionImpl.
constexpr unsigned short MESSAGE_DOMAIN_UNKNOWN = 0;

/// A domain, an id and a wide text: the payload of every exception the
/// framework and the library throw. Catch `const QelBase::Message&` to catch
/// them all, or `const std::exception&` beside the standard library's own
/// errors: what() gives the same text in UTF-8.
class QEL_API Message : public std::exception {
public:
    /// A message with the unknown domain, id 0 and an empty text.
    Message();
    /// A copy of other. \param other The message to copy. \throws std::bad_alloc when memory runs out.
    Message(const Message& other);
    /// Takes other's text over. \param other The message to move from.
    Message(Message&& other) noexcept;
    /// Copies other. \param other The message to copy. \return This message.
    /// \throws std::bad_alloc when memory runs out.
    Message& operator=(const Message& other);
    /// Takes other's text over. \param other The message to move from. \return This message.
    Message& operator=(Message&& other) noexcept;
    /// Frees the text.
    ~Message() override;

    /// Sets where the message comes from.
    /// \param domain The area that raised it; MESSAGE_DOMAIN_UNKNOWN by default.
    /// \param id A number within that area.
    void SetDomainAndID(unsigned short domain, int id) noexcept;
    /// Sets the text.
    /// \param text A NUL-terminated wide string, copied; null sets the empty
    /// text.
    /// \throws std::bad_alloc when the copy cannot be made.
    void SetMessage(const wchar_t* text);

    /// The text, such as "Mismatched closing tag.".
    /// \return A NUL-terminated wide string, never null, valid until the
    /// message is changed or destroyed.
    const wchar_t* GetMessage() const noexcept;
    /// The text in UTF-8, as std::exception gives it; a character that has no
    /// UTF-8 form appears as U+FFFD.
    /// \return A NUL-terminated string, never null, valid until the message is
    /// changed or destroyed; copies of the message carry their own.
    const char* what() const noexcept override;
    /// The domain set by SetDomainAndID.
    /// \return MESSAGE_DOMAIN_UNKNOWN for every exception the library throws.
    unsigned short GetDomain() const noexcept;
    /// The id set by SetDomainAndID.
    /// \return -1 for every exception the library throws.
    int GetID() const noexcept;

private:
    std::wstring text;
    // Made with the text, so that what() neither allocates nor throws.
    std::string utf8Text;
    unsigned short domain;
    int id;
};

/// Raised when a number or a character cannot be converted, for instance
/// "Invalid codepoint U+D800.".
class QEL_API StringConversionException : public Message { };

/// Raised when an argument lies outside what an operation accepts, such as a
/// null path.
class QEL_API InvalidArgumentException : public Message { };

/// The thrown form of a message class: built from the text alone, with the
/// unknown domain and id -1. Catch the message class itself, as in
/// `catch (const Olvex::Exception& error)`.
/// \tparam T The message class, such as Olvex::Exception.
template <class T> class QEL_API ExceptionImpl : public T {
public:
    /// Builds the exception.
    /// \param message The text, copied; null becomes the empty text.
    explicit ExceptionImpl(const wchar_t* message)
    {
        this->SetDomainAndID(MESSAGE_DOMAIN_UNKNOWN, -1);
        this->SetMessage(message ? message : L"");
    }
};

template <class CharType> class BasicTextBuilder;

/// An owned, NUL-terminated string with its length, which may hold NUL
/// characters of its own. The text lives as long as the object; moving it
/// hands the text over, copying copies it.
/// \tparam CharType char (ReturnString) or wchar_t (ReturnWString).
template <class CharType> class BasicReturnString {
public:
    /// An empty string.
    BasicReturnString() noexcept : data(nullptr), length(0) { }
    /// Copies length characters from text.
    /// \param textLength How many characters to copy.
    /// \param text The characters; need not be NUL-terminated.
    /// \throws std::bad_alloc when memory runs out.
    BasicReturnString(unsigned long textLength, const CharType* text) : data(Allocate(textLength)), length(textLength)
    {
        if (textLength > 0)
            std::char_traits<CharType>::copy(data.get(), text, textLength);
        data.get()[textLength] = CharType();
    }
    /// A copy of other's text. \param other The string to copy. \throws std::bad_alloc when memory runs out.
    BasicReturnString(const BasicReturnString& other) : BasicReturnString(other.length, other.Get()) { }
    /// Takes other's text over, leaving other empty. \param other The string to move from.
    BasicReturnString(BasicReturnString&& other) noexcept : data(std::move(other.data)), length(other.length)
    {
        other.length = 0;
    }
    /// Copies other's text. \param other The string to copy. \return This string.
    /// \throws std::bad_alloc when memory runs out; the string is then unchanged.
    BasicReturnString& operator=(const BasicReturnString& other)
    {
        if (this != &other)
            BasicReturnString(other).Swap(*this);
        return *this;
    }
    /// Takes other's text over, leaving other empty. \param other The string to move from. \return This string.
    BasicReturnString& operator=(BasicReturnString&& other) noexcept
    {
        BasicReturnString(std::move(other)).Swap(*this);
        return *this;
    }

    /// The text.
    /// \return The NUL-terminated characters, never null, valid until the
    /// string changes or dies.
    const CharType* Get() const noexcept { return data ? data.get() : Empty(); }
    /// The length.
    /// \return The number of characters, without the terminator.
    unsigned long GetLength() const noexcept { return length; }

    /// Exchanges the texts of two strings.
    /// \param other The other string.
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
        // memcpy, unlike the wide copy of the traits, is inlined or vectorised.
        std::memcpy(data + length, text, count * sizeof(CharType));
        length += count;
    }
    void Append(CharType character)
    {
        if (capacity - length <= 1)
            Reserve(length + 2);
        data[length++] = character;
    }
    void Append(std::size_t count, CharType character)
    {
        if (capacity - length <= count)
            Reserve(length + count + 1);
        std::char_traits<CharType>::assign(data + length, count, character);
        length += count;
    }

    // Room for count more characters, to be written from the pointer returned
    // on and then taken into the text by SetEnd.
    CharType* GetRoom(std::size_t count)
    {
        if (capacity - length <= count)
            Reserve(length + count + 1);
        return data + length;
    }
    // Takes what was written into the room up to end into the text.
    void SetEnd(const CharType* end) noexcept { length = static_cast<std::size_t>(end - data); }

    // Forgets the text but keeps the storage for what comes next.
    void Clear() noexcept { length = 0; }
    // Forgets the text from kept on, if there is any.
    void Truncate(std::size_t kept) noexcept
    {
        if (kept < length)
            length = kept;
    }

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

/// An owned UTF-8 string.
using ReturnString = BasicReturnString<char>;
/// An owned wide string.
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

/// The UTF-8 form of a wide (UTF-32) string, for handing wide text to a UTF-8
/// writer or reader.
/// \param text A NUL-terminated wide string.
/// \param substituteInvalid Whether surrogates and values above U+10FFFF are
/// replaced by U+FFFD instead of refused.
/// \return The UTF-8 text, owned by the caller.
/// \throws StringConversionException for a character that cannot be encoded
/// ("Invalid codepoint U+XXXX.") unless substituteInvalid is true.
/// \throws InvalidArgumentException for a null text.
QEL_API ReturnString WideCharToUTF8(const wchar_t* text, bool substituteInvalid);

// The wide form of UTF-8 text, for showing text that may not be UTF-8 (such
// as a path) in a message: a byte that starts no valid sequence becomes
// U+FFFD.
QEL_API ReturnWString UTF8ToWideCharForDisplay(const char* text);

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
