/*
 * Checks that every kind of Olvex error reaches a standard-library caller as a std::exception
 * whose what() text is UTF-8, and that an Olvex::Exception copy keeps its own text. The fixture
 * joins a gtest fixture, a temporary folder for file paths, and an Initializer that lives as long
 * as each test. StandardError runs an action and reduces whatever std::exception it throws to its
 * text, so each case can be checked by one string comparison.
 */
#include "Olvex/Olvex.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

namespace {

struct StandardExceptionFixture : ::testing::Test, OlvexTest::TemporaryFolder {
    // As a member, the Initializer is built after both bases and destroyed before them, so the
    // library stays set up for the whole test body.
    Olvex::Initializer initializer;

    StandardExceptionFixture() : TemporaryFolder("olvex-exception") { }

    // The text of what the action throws, as a caller of the standard
    // library sees it.
    static std::string StandardError(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const std::exception& error) {
            return error.what();
        }
        // A marker rather than a failure, so the caller's comparison prints which case threw
        // nothing.
        return "(no exception)";
    }
};

TEST_F(StandardExceptionFixture, EveryKindOfErrorIsAStandardExceptionWithItsTextInUTF8)
{
    // The last name holds a non-ASCII letter as two UTF-8 bytes; the next line builds the same
    // path as a wide string, so the file case checks that a wide name comes back in the message as
    // UTF-8.
    const std::string missing = Path("caf\xC3\xA9.xml");
    const std::wstring wideMissing = WidePath("caf") + L"\u00E9.xml";
    struct Case {
        const char* kind;
        std::function<void()> action;
        std::string expected;
    };
    // One case per source of errors, each with the exact what() text expected.
    const Case cases[] = {
        {"a parse error",
         [] {
             QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
             reader->Parse("<a></b>");
         },
         "Closing tag does not match the opening tag."},
        {"a conversion error",
         [] {
             QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
             reader->Parse("<a>&#xD800;</a>");
         },
         "Invalid codepoint U+D800."},
        {"a file that cannot be opened", [&] { Olvex::CreateFileSource(wideMissing.c_str()); },
         "Cannot open '" + missing + "' for reading: No such file or directory."},
        {"a writer refusal",
         [] {
             QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> memory
                 = Olvex::CreateUTF8MemoryBufferDestination();
             QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(memory.Get());
             // With the check on, an end tag with no open element is refused.
             writer->RequireWellFormedness(true);
             writer->EndElement("a");
         },
         "Extra closing tag"},
        {"a source error", [] { Olvex::CreateDescriptorSource(-1); },
         "Cannot read from descriptor -1: Bad file descriptor."},
        {"a destination error",
         [&] {
             QelBase::SmartPtrI<Olvex::UTF8FileDestination> file
                 = Olvex::CreateUTF8FileDestination(WidePath("out.xml").c_str(), false);
             // Committing first makes the following chunk a write to a finished destination; the
             // expected text carries the implementing function's name.
             file->Commit();
             file->OutputChunk("<a/>", 4);
         },
         "Olvex::UTF8FileDestinationImpl::OutputChunk(): Destination is already committed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StandardError(c.action), c.expected) << c.kind;
}

TEST_F(StandardExceptionFixture, CopiesCarryTheirOwnText)
{
    std::exception_ptr thrown;
    try {
        // Thrown as the implementation type and caught below through the Olvex::Exception base,
        // which the lambda returns by value as a copy.
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"Caf\u00E9 is closed.");
    } catch (...) {
        thrown = std::current_exception();
    }
    Olvex::Exception copy = [&] {
        try {
            std::rethrow_exception(thrown);
        } catch (const Olvex::Exception& error) {
            return error;
        }
        return Olvex::Exception();
    }();
    // Dropping the last reference frees the thrown object, so the copy's text must not depend on
    // it.
    thrown = nullptr;
    EXPECT_STREQ(copy.what(), "Caf\xC3\xA9 is closed.");
    Olvex::Exception assigned;
    EXPECT_STREQ(assigned.what(), "");
    assigned = copy;
    // Changing the source after assignment shows that assignment gave the target text of its own.
    copy.SetMessage(L"Changed.");
    EXPECT_STREQ(assigned.what(), "Caf\xC3\xA9 is closed.");
    EXPECT_STREQ(copy.what(), "Changed.");
}

TEST_F(StandardExceptionFixture, ACharacterWithoutAUTF8FormShowsAsTheReplacementCharacter)
{
    // 0xD800 is a surrogate code unit with no UTF-8 form: what() shows the replacement bytes,
    // while GetMessage returns the wide text unchanged.
    const wchar_t text[] = {L'a', static_cast<wchar_t>(0xD800), L'.', 0};
    const QelBase::ExceptionImpl<Olvex::Exception> error(text);
    EXPECT_STREQ(error.what(), "a\xEF\xBF\xBD.");
    EXPECT_STREQ(error.GetMessage(), text);
}

} // namespace
