/*
 * Checks the base framework's pieces one group at a time: reference counting with a hook that runs
 * before the count reaches zero, the smart pointers and return carriers built on it, exception
 * messages, owned return strings, text and number conversions with their exact error texts,
 * capacity-bound Binary buffers, nested module start-up and an atomic exchange. Counted writes
 * "hook" and "deleted" into a vector owned by the test, so the order of those entries shows when
 * the last reference went and whether a destructor ran. The ModuleStartUp tests share static
 * counters and one module object, so each test resets the counters first and ends with the module
 * finalized.
 */
#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"
#include "Qel/QelSynch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records its own death so that tests can see exactly when the last
// reference went.
class Counted : public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // The log is held by reference, so it must outlive the object because the destructor still
    // writes into it; with reviveOnce set, the first hook call takes a new reference.
    explicit Counted(std::vector<std::string>& log, bool reviveOnce = false) : log(log), reviveOnce(reviveOnce) { }
    ~Counted() override { log.push_back("deleted"); }
    // Runs while the last reference is being dropped; an AddRef made here keeps the object alive,
    // and the flag is cleared first so that the next drop deletes it.
    void ReferenceCountIsAboutToReachZero() const override
    {
        log.push_back("hook");
        if (reviveOnce) {
            reviveOnce = false;
            AddRef();
        }
    }

private:
    std::vector<std::string>& log;
    // Mutable because the hook is const but must clear the flag.
    mutable bool reviveOnce;
};

// Lets the tests convert pointers from a derived type to its bases.
class DerivedCounted : public Counted {
public:
    using Counted::Counted;
};

TEST(ReferenceCounting, LastReleaseCallsTheHookOnceAndDeletes)
{
    std::vector<std::string> log;
    // The count starts at 0 here: two AddRef calls give 2, one Release gives 1, and the last
    // Release runs the hook and then the destructor.
    auto* object = new Counted(log);
    object->AddRef();
    object->AddRef();
    object->Release();
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    EXPECT_TRUE(log.empty());
    // The object is gone after this call, so the test reads only the log.
    object->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"hook", "deleted"}));
}

TEST(ReferenceCounting, HookThatTakesAReferenceKeepsTheObjectAlive)
{
    std::vector<std::string> log;
    // Traced: AddRef gives 1; Release calls the hook, which adds a reference back, so the count
    // stays 1 and nothing is deleted; the second Release finds the flag cleared and deletes.
    auto* object = new Counted(log, true);
    object->AddRef();
    object->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"hook"}));
    EXPECT_EQ(object->GetReferenceCount(), 1u);
    object->Release();
    EXPECT_EQ(log, (std::vector<std::string>{"hook", "hook", "deleted"}));
}

TEST(SmartPointers, CopiesMovesAndCarriersBalanceEveryReference)
{
    std::vector<std::string> log;
    auto* object = new DerivedCounted(log);
    {
        // The carrier takes the first reference of the new object, so the count becomes 1.
        QelBase::ReturnPtrI<DerivedCounted> carrier(object);
        EXPECT_EQ(object->GetReferenceCount(), 1u);
        // Moving from the carrier hands its reference over and leaves it empty.
        QelBase::SmartPtrI<Counted> first(std::move(carrier)); // takes over, no count change
        EXPECT_EQ(carrier.Get(), nullptr);
        EXPECT_EQ(object->GetReferenceCount(), 1u);
        // A copy, even into a pointer to a base type, adds a reference.
        QelBase::SmartPtrI<QelBase::ReferenceCounted> second = first;
        EXPECT_EQ(object->GetReferenceCount(), 2u);
        QelBase::SmartPtrI<Counted> third(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(object->GetReferenceCount(), 2u);
        QelBase::SmartPtrI<Counted>& alias = third;
        // Assigning a pointer to itself must not drop the reference it holds, so the count stays
        // at 2.
        third = alias; // self-assignment keeps the reference
        EXPECT_EQ(object->GetReferenceCount(), 2u);
        second = nullptr;
        EXPECT_EQ(object->GetReferenceCount(), 1u);
        EXPECT_EQ(third.Get(), object);
        EXPECT_EQ(&*third, object);
    }
    // Leaving the block drops third, the last holder, so the hook runs once and the object is
    // deleted.
    EXPECT_EQ(log, (std::vector<std::string>{"hook", "deleted"}));
}

TEST(SmartPointers, UnclaimedReturnPointerReleasesItsReference)
{
    std::vector<std::string> log;
    {
        // A carrier that no SmartPtrI ever claims still releases its reference when it goes out of
        // scope.
        QelBase::ReturnPtrI<Counted> carrier(new Counted(log));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"hook", "deleted"}));
}

TEST(SmartPointers, AssignmentFromAReturnPointerReleasesTheOldObject)
{
    std::vector<std::string> oldLog, newLog;
    QelBase::SmartPtrI<Counted> holder(new Counted(oldLog));
    // The holder releases the only reference to the old object, which is deleted at once, and
    // adopts the new one at a count of 1.
    holder = QelBase::ReturnPtrI<DerivedCounted>(new DerivedCounted(newLog));
    EXPECT_EQ(oldLog, (std::vector<std::string>{"hook", "deleted"}));
    EXPECT_EQ(holder->GetReferenceCount(), 1u);
    holder = nullptr;
    EXPECT_EQ(newLog, (std::vector<std::string>{"hook", "deleted"}));
}

TEST(SmartPointers, StrongPointerDeletesThroughTheVirtualDestructor)
{
    std::vector<std::string> log;
    {
        // DeleteC deletes the object directly, so the log shows "deleted" with no "hook", and
        // Counted's destructor runs through a pointer to ReferenceCounted.
        QelBase::StrongPtr<QelBase::ReferenceCounted, QelBase::DeleteC<QelBase::ReferenceCounted>> owner(
            new DerivedCounted(log));
        // After the move only one owner is left, so the object is deleted exactly once.
        QelBase::StrongPtr<QelBase::ReferenceCounted> moved(std::move(owner));
        EXPECT_FALSE(owner);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"deleted"}));
}

TEST(Messages, ExceptionCarriesTextUnknownDomainAndIdMinusOne)
{
    // A text-only exception reports domain MESSAGE_DOMAIN_UNKNOWN and ID -1; null text reads back
    // as an empty string, not null, and a copy keeps the text.
    QelBase::ExceptionImpl<QelBase::StringConversionException> withText(L"Broken.");
    EXPECT_STREQ(withText.GetMessage(), L"Broken.");
    EXPECT_EQ(withText.GetDomain(), QelBase::MESSAGE_DOMAIN_UNKNOWN);
    EXPECT_EQ(withText.GetID(), -1);

    QelBase::ExceptionImpl<QelBase::Message> withoutText(nullptr);
    EXPECT_STREQ(withoutText.GetMessage(), L"");
    EXPECT_EQ(withoutText.GetID(), -1);

    QelBase::Message copy = withText;
    EXPECT_STREQ(copy.GetMessage(), L"Broken.");
}

TEST(Strings, ReturnStringsOwnACopyAndKeepEmbeddedLength)
{
    const char bytes[] = {'a', '\0', 'b'};
    // All three bytes are copied, the embedded zero included, and a terminator is placed at index
    // 3 after them.
    QelBase::ReturnString text(3, bytes);
    EXPECT_EQ(text.GetLength(), 3u);
    EXPECT_EQ(std::string(text.Get(), 3), std::string(bytes, 3));
    EXPECT_EQ(text.Get()[3], '\0');
    QelBase::ReturnWString wide(2, L"xy");
    // The moved-from string reads as an empty string rather than null.
    QelBase::ReturnWString moved(std::move(wide));
    EXPECT_STREQ(moved.Get(), L"xy");
    EXPECT_STREQ(wide.Get(), L"");
}

// Uses GetLength, so embedded zeros and the bytes after them are kept.
std::string Bytes(const QelBase::ReturnString& text) { return std::string(text.Get(), text.GetLength()); }

TEST(Conversions, WideCharToUTF8EncodesEveryScalarValue)
{
    struct Case {
        unsigned int codePoint;
        std::string utf8;
    };
    // Code points on each side of every UTF-8 length boundary, with the surrogate range stepped
    // over; for example, 0x80 is 00010 000000 in bits, which encodes as C2 80.
    const Case cases[] = {
        {0x41, "\x41"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        // The 'z' after each character checks that encoding carries on correctly after a
        // multi-byte sequence.
        const wchar_t text[] = {static_cast<wchar_t>(c.codePoint), L'z', 0};
        EXPECT_EQ(Bytes(QelBase::WideCharToUTF8(text, false)), c.utf8 + "z") << std::hex << c.codePoint;
    }
    EXPECT_EQ(Bytes(QelBase::WideCharToUTF8(L"", false)), "");
    EXPECT_EQ(Bytes(QelBase::WideCharToUTF8(QelBase::UNICODE_BYTE_ORDER_MARK, false)), "\xEF\xBB\xBF");
}

// Returns the message of the StringConversionException that the call throws, checking the domain
// and ID on the way, or "(no error)" if nothing is thrown; other exception types propagate to the
// test.
template <class Function> std::wstring ConversionError(Function function)
{
    try {
        function();
    } catch (const QelBase::StringConversionException& error) {
        EXPECT_EQ(error.GetDomain(), QelBase::MESSAGE_DOMAIN_UNKNOWN);
        EXPECT_EQ(error.GetID(), -1);
        return error.GetMessage();
    }
    return L"(no error)";
}

TEST(Conversions, WideCharToUTF8RefusesSurrogatesAndValuesBeyondUnicode)
{
    struct Case {
        unsigned int codePoint;
        const wchar_t* message;
    };
    // Surrogates and values above U+10FFFF are refused, with the value in hex in the message; when
    // the second argument is true, the value becomes U+FFFD (EF BF BD) instead.
    const Case cases[] = {
        {0xD800, L"Invalid codepoint U+D800."},
        {0xDFFF, L"Invalid codepoint U+DFFF."},
        {0x110000, L"Invalid codepoint U+110000."},
        {0xFFFFFFFF, L"Invalid codepoint U+FFFFFFFF."},
    };
    for (const Case& c : cases) {
        const wchar_t text[] = {L'a', static_cast<wchar_t>(c.codePoint), 0};
        EXPECT_EQ(ConversionError([&] { QelBase::WideCharToUTF8(text, false); }), c.message);
        EXPECT_EQ(Bytes(QelBase::WideCharToUTF8(text, true)), "a\xEF\xBF\xBD");
    }
}

TEST(Conversions, HexToUnsignedIntReadsDigitsAndRefusesAnythingElse)
{
    // Digits in either case are accepted, leading zeros may exceed eight digits if the value fits
    // in 32 bits, and a "0x" prefix is accepted only when the flag is true.
    EXPECT_EQ(QelBase::HexToUnsignedInt("41", false), 0x41u);
    EXPECT_EQ(QelBase::HexToUnsignedInt("20aC", false), 0x20ACu);
    EXPECT_EQ(QelBase::HexToUnsignedInt("00000000000041", false), 0x41u);
    EXPECT_EQ(QelBase::HexToUnsignedInt("FFFFFFFF", false), 0xFFFFFFFFu);
    EXPECT_EQ(QelBase::HexToUnsignedInt("0x41", true), 0x41u);

    struct Case {
        const char* digits;
        const wchar_t* message;
    };
    // "100000000" is 0x100000000, one more than 32 bits can hold, so it is out of range;
    // "FFFFFFFFFFz" is reported as invalid rather than out of range; non-ASCII input is quoted
    // decoded.
    const Case cases[] = {
        {"", L"Invalid hexadecimal number ''."},
        {"zz", L"Invalid hexadecimal number 'zz'."},
        {"4 1", L"Invalid hexadecimal number '4 1'."},
        {"0x41", L"Invalid hexadecimal number '0x41'."},
        {"-1", L"Invalid hexadecimal number '-1'."},
        {"100000000", L"Number out of range '100000000'."},
        {"FFFFFFFFFFFFFFFFFFFF", L"Number out of range 'FFFFFFFFFFFFFFFFFFFF'."},
        {"FFFFFFFFFFz", L"Invalid hexadecimal number 'FFFFFFFFFFz'."},
        {"\xC3\xA9", L"Invalid hexadecimal number '\u00E9'."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConversionError([&] { QelBase::HexToUnsignedInt(c.digits, false); }), c.message) << c.digits;
    // A prefix with no digits after it is invalid, and the message quotes the whole input.
    EXPECT_EQ(ConversionError([] { QelBase::HexToUnsignedInt("0x", true); }), L"Invalid hexadecimal number '0x'.");
}

TEST(Conversions, DecimalToIntReadsDigitsAndRefusesAnythingElse)
{
    EXPECT_EQ(QelBase::DecimalToInt("65"), 65);
    EXPECT_EQ(QelBase::DecimalToInt("0"), 0);
    EXPECT_EQ(QelBase::DecimalToInt("2147483647"), 2147483647);

    struct Case {
        const char* digits;
        const wchar_t* message;
    };
    // No sign is accepted; "2147483648" is one more than the largest int, so it is out of range.
    const Case cases[] = {
        {"", L"Invalid decimal number ''."},
        {"X41", L"Invalid decimal number 'X41'."},
        {"-5", L"Invalid decimal number '-5'."},
        {"+5", L"Invalid decimal number '+5'."},
        {"6 5", L"Invalid decimal number '6 5'."},
        {"2147483648", L"Number out of range '2147483648'."},
        {"99999999999", L"Number out of range '99999999999'."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConversionError([&] { QelBase::DecimalToInt(c.digits); }), c.message) << c.digits;
}

TEST(Conversions, LongInputIsQuotedShortInMessages)
{
    // The message quotes only the first 64 of the 1000 digits, followed by "...".
    const std::string digits(1000, '9');
    EXPECT_EQ(ConversionError([&] { QelBase::DecimalToInt(digits.c_str()); }),
              L"Number out of range '" + std::wstring(64, L'9') + L"...'.");
}

TEST(Conversions, ASCIIToWideCharWidensBytes)
{
    // With true, each byte is widened to the code point of the same value; with false, a non-ASCII
    // byte is refused and quoted as U+FFFD.
    EXPECT_STREQ(QelBase::ASCIIToWideChar("UTF-8", true).Get(), L"UTF-8");
    EXPECT_STREQ(QelBase::ASCIIToWideChar("\xE9", true).Get(), L"\u00E9");
    EXPECT_EQ(ConversionError([] { QelBase::ASCIIToWideChar("a\xE9", false); }), L"Invalid ASCII text 'a\uFFFD'.");
}

TEST(Conversions, NullStringsAreRefusedWithAClearError)
{
    try {
        // A null pointer raises InvalidArgumentException, whose message names the function, rather
        // than a conversion error.
        QelBase::DecimalToInt(nullptr);
        FAIL();
    } catch (const QelBase::InvalidArgumentException& error) {
        EXPECT_STREQ(error.GetMessage(), L"QelBase::DecimalToInt(): Null string.");
    }
}

TEST(Binary, HoldsUpToItsCapacity)
{
    // A new Binary with capacity 8 and no initial contents starts with size 0.
    QelBase::StrongPtr<QelDataType::Binary> binary(QelDataType::CreateBinary(8, nullptr));
    EXPECT_EQ(binary->GetSize(), 0u);
    EXPECT_EQ(binary->GetCapacity(), 8u);
    std::memcpy(binary->GetData(), "abcdefgh", 8);
    binary->SetSize(8);
    EXPECT_EQ(std::string(static_cast<const char*>(binary->GetData()), binary->GetSize()), "abcdefgh");
    try {
        // A size above the capacity throws and leaves the size as it was, as the check after the
        // catch shows.
        binary->SetSize(9);
        FAIL();
    } catch (const QelBase::InvalidArgumentException& error) {
        EXPECT_STREQ(error.GetMessage(), L"QelDataType::Binary::SetSize(): Size 9 exceeds the capacity of 8 bytes.");
    }
    EXPECT_EQ(binary->GetSize(), 8u);
}

TEST(Binary, StartsWithAsMuchOfTheInitialContentsAsFits)
{
    QelBase::Buffer initial("0123456789", 10);
    // Ten bytes of initial contents into a capacity of 4 leave the first four.
    QelBase::StrongPtr<QelDataType::Binary> binary(QelDataType::CreateBinary(4, &initial));
    EXPECT_EQ(std::string(static_cast<const char*>(binary->GetData()), binary->GetSize()), "0123");
}

// Module records under test live in zero-filled static storage, like the real one.
struct Module {
    // These counters are shared by the ModuleStartUp tests; failNext makes the next construction
    // throw once and then clears itself.
    static int constructed;
    static int destroyed;
    static bool failNext;
    Module()
    {
        if (failNext) {
            failNext = false;
            throw std::runtime_error("cannot start");
        }
        ++constructed;
    }
    ~Module() { ++destroyed; }
};
int Module::constructed;
int Module::destroyed;
bool Module::failNext;
QelBase::ModuleMainPtr<Module, Module> gTestModule;

TEST(ModuleStartUp, NestedInitializationCreatesOneInstance)
{
    Module::constructed = Module::destroyed = 0;
    // Nested Initialize calls share one instance and count to 2; only the second Finalize destroys
    // it, clears the instance and releases the lock, and a later Initialize constructs a new
    // instance.
    gTestModule.Initialize();
    Module* first = gTestModule.instance;
    gTestModule.Initialize();
    EXPECT_EQ(gTestModule.instance, first);
    EXPECT_EQ(gTestModule.initCount, 2u);
    gTestModule.Finalize();
    EXPECT_EQ(Module::destroyed, 0);
    gTestModule.Finalize();
    EXPECT_EQ(Module::destroyed, 1);
    EXPECT_EQ(gTestModule.instance, nullptr);
    EXPECT_EQ(gTestModule.lock, 0);
    gTestModule.Initialize();
    EXPECT_EQ(Module::constructed, 2);
    gTestModule.Finalize();
}

TEST(ModuleStartUp, FailedConstructionRollsBackAndAllowsARetry)
{
    Module::constructed = Module::destroyed = 0;
    Module::failNext = true;
    // The constructor's exception propagates with initCount still 0, no instance and the lock
    // released, so the next Initialize succeeds.
    EXPECT_THROW(gTestModule.Initialize(), std::runtime_error);
    EXPECT_EQ(gTestModule.initCount, 0u);
    EXPECT_EQ(gTestModule.instance, nullptr);
    EXPECT_EQ(gTestModule.lock, 0);
    gTestModule.Initialize();
    EXPECT_EQ(Module::constructed, 1);
    EXPECT_NE(gTestModule.instance, nullptr);
    gTestModule.Finalize();
}

TEST(AtomicSet, ReturnsThePreviousValue)
{
    volatile std::intptr_t word = 7;
    // Each call returns the value held before the store: 7 first, then 0x12345678.
    EXPECT_EQ(QelSynch_AtomicSet(&word, 0x12345678), 7);
    EXPECT_EQ(QelSynch_AtomicSet(&word, 0), 0x12345678);
    EXPECT_EQ(word, 0);
}

} // namespace
