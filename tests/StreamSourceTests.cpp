/*
 * Tests the memory and descriptor sources against the rule that each reads like a file holding the
 * same bytes. Pipe feeds a descriptor from its own writer thread, whole or in small timed pieces;
 * ReadAll drains any source through a buffer of a chosen capacity; ExpectMark checks the reported
 * encoding before any bytes are read, then the bytes delivered after the mark. LargeDocument
 * supplies a document bigger than a pipe's buffer in four byte forms, whose parser events must
 * equal those of parsing the UTF-8 string.
 */
#include "Olvex/Olvex.h"
#include "PublicParsing.h"
#include "RecordingHandler.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// The memory and descriptor sources: each must read like a file holding the
// same bytes.
namespace {

// Writes bytes into a pipe from a thread of its own, so that a document larger
// than the pipe's buffer can be read from the other end.
class Pipe {
public:
    // With piece zero each write asks for all the bytes left; with a piece size it asks for at
    // most that many and pauses after each.
    explicit Pipe(std::string bytes, std::size_t piece = 0)
    {
        if (::pipe(ends) != 0)
            throw std::runtime_error("cannot create a pipe");
        // A reader that fails early closes its end while the writer writes.
        std::signal(SIGPIPE, SIG_IGN);
        // The thread captures this, so ends must already hold the pipe; the bytes are moved in so
        // the thread owns them. It stops when everything is written or a write fails, then closes
        // the write end, which gives the reader end of input.
        writer = std::thread([this, bytes = std::move(bytes), piece] {
            std::size_t at = 0;
            while (at < bytes.size()) {
                const std::size_t length = piece ? std::min(piece, bytes.size() - at) : bytes.size() - at;
                // A write may take fewer bytes than asked, so the position advances by what was
                // written.
                const ssize_t written = ::write(ends[1], bytes.data() + at, length);
                if (written <= 0)
                    break;
                at += static_cast<std::size_t>(written);
                // Lets the reader take each piece alone, so that a mark
                // arrives in parts.
                if (piece)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ::close(ends[1]);
        });
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // Closing the read end first makes a blocked write fail with SIGPIPE ignored, so the join can
    // finish; joining first could wait forever on a reader that stopped early.
    ~Pipe()
    {
        // A reader that stopped early must not leave the writer blocked.
        ::close(ends[0]);
        writer.join();
    }

    int ReadEnd() const { return ends[0]; }

private:
    // ends[0] is the read end and ends[1] the write end, as pipe fills them.
    int ends[2];
    std::thread writer;
};

// Everything the source delivers, in buffers of the given capacity; each
// delivery must fit in its buffer.
std::string ReadAll(Olvex::Source& source, unsigned long capacity = 64000)
{
    // The buffer is made once with the given capacity; each ReadBytes replaces its content and
    // sets its size.
    QelBase::StrongPtr<QelDataType::Binary> chunk(QelDataType::CreateBinary(capacity, nullptr));
    std::string bytes;
    for (;;) {
        source.ReadBytes(*chunk);
        EXPECT_LE(chunk->GetSize(), capacity);
        // A delivery of zero bytes marks the end of input.
        if (chunk->GetSize() == 0)
            return bytes;
        bytes.append(static_cast<const char*>(chunk->GetData()), chunk->GetSize());
    }
}

struct MarkCase {
    std::string bytes;
    const char* encoding;
    std::string delivered;
};

// The encoding expected, or null for none, and the bytes left after the mark. A four-byte UTF-32LE
// mark wins over the UTF-16LE mark it begins with, but three bytes are only UTF-16LE with one byte
// left. Cut-off UTF-8 marks name nothing and are delivered whole.
const MarkCase sMarkCases[] = {
    {"\xEF\xBB\xBF<", "UTF-8", "<"},
    {std::string("\xFF\xFE<\0", 4), "UTF-16LE", std::string("<\0", 2)},
    {std::string("\xFF\xFE\0\0<\0\0\0", 8), "UTF-32LE", std::string("<\0\0\0", 4)},
    {std::string("\xFE\xFF\0<", 4), "UTF-16BE", std::string("\0<", 2)},
    {std::string("\0\0\xFE\xFF\0\0\0<", 8), "UTF-32BE", std::string("\0\0\0<", 4)},
    {std::string("\xFF\xFE\0", 3), "UTF-16LE", std::string("\0", 1)},
    {"<?xml version='1.0'?><a/>", nullptr, "<?xml version='1.0'?><a/>"},
    {"", nullptr, ""},
    {"\xEF", nullptr, "\xEF"},
    {"\xEF\xBB", nullptr, "\xEF\xBB"},
    {"\xFF\xFE", "UTF-16LE", ""},
};

void ExpectMark(Olvex::Source& source, const MarkCase& c, unsigned long capacity)
{
    // The encoding is asked for before any read, so finding it must not lose the bytes it looked
    // at.
    const char* encoding = source.GetEncoding();
    if (c.encoding) {
        // ASSERT returns on null, so EXPECT_STREQ below never gets a null pointer.
        ASSERT_NE(encoding, nullptr);
        EXPECT_STREQ(encoding, c.encoding);
    } else {
        EXPECT_EQ(encoding, nullptr);
    }
    EXPECT_EQ(source.GetEncoding(), encoding) << "the same pointer every time";
    EXPECT_EQ(ReadAll(source, capacity), c.delivered);
}

TEST(MemorySourceTest, ByteOrderMarkNamesTheEncodingAndIsSkipped)
{
    Olvex::Initializer initializer;
    for (const MarkCase& c : sMarkCases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // Capacities of one and three bytes are smaller than some marks and deliveries, so results
        // must come back across several reads.
        for (unsigned long capacity : {1ul, 3ul, 64000ul}) {
            QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateMemorySource(c.bytes.data(), c.bytes.size());
            ExpectMark(*source, c, capacity);
        }
    }
}

TEST(DescriptorSourceTest, ByteOrderMarkNamesTheEncodingAndIsSkipped)
{
    Olvex::Initializer initializer;
    for (const MarkCase& c : sMarkCases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // Whole, and one byte at a time; the bytes read to find the mark come
        // back even into a buffer smaller than they are.
        for (std::size_t piece : {std::size_t(0), std::size_t(1)}) {
            for (unsigned long capacity : {1ul, 64000ul}) {
                // A fresh pipe for each combination, since a source drains it.
                Pipe pipe(c.bytes, piece);
                QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateDescriptorSource(pipe.ReadEnd());
                ExpectMark(*source, c, capacity);
            }
        }
    }
}

using OlvexTest::ParseWith;
using OlvexTest::ToUTF16LE;

// Larger than a pipe's buffer (64 KiB on Linux) and than the reader's chunk.
struct LargeDocument {
    std::u32string text;
    std::string utf8;

    // 4000 items, each holding a non-ASCII letter, a character outside the Basic Multilingual
    // Plane and an entity; the UTF-8 form is built one code point at a time.
    LargeDocument()
    {
        text = U"<?xml version='1.0'?>\n<list>\n";
        for (int i = 0; i < 4000; ++i)
            text += U"  <item n='" + std::u32string(1, U'0' + i % 10) + U"'>caf\u00E9 &amp; \U0001F600 text</item>\n";
        text += U"</list>\n";
        for (char32_t c : text) {
            const std::wstring one(1, static_cast<wchar_t>(c));
            const QelBase::ReturnString encoded = QelBase::WideCharToUTF8(one.c_str(), false);
            utf8.append(encoded.Get(), encoded.GetLength());
        }
    }

    // Plain UTF-8, UTF-8 with its mark, UTF-16LE with its mark, and UTF-16LE without one.
    std::vector<std::string> Encodings() const
    {
        return {utf8, "\xEF\xBB\xBF" + utf8, "\xFF\xFE" + ToUTF16LE(text), ToUTF16LE(text)};
    }
};

TEST(MemorySourceTest, GivesTheSameEventsAsTheString)
{
    Olvex::Initializer initializer;
    const LargeDocument document;
    const auto expected = ParseWith([&](Olvex::UTF8Reader& reader) { reader.Parse(document.utf8.c_str()); });
    // Each item gives at least four events, so fewer than 12000 would mean the reference parse
    // stopped early.
    ASSERT_GT(expected.size(), 12000u);
    for (const std::string& bytes : document.Encodings()) {
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateMemorySource(bytes.data(), bytes.size());
        EXPECT_EQ(ParseWith([&](Olvex::UTF8Reader& reader) { reader.Parse(*source); }), expected);
    }
}

TEST(DescriptorSourceTest, PipeLargerThanItsBufferGivesTheSameEventsAsTheString)
{
    Olvex::Initializer initializer;
    const LargeDocument document;
    // More than twice 64 KiB, so the writer must block while the reader works and the source must
    // read many times.
    ASSERT_GT(document.utf8.size(), 2u * 65536);
    const auto expected = ParseWith([&](Olvex::UTF8Reader& reader) { reader.Parse(document.utf8.c_str()); });
    for (const std::string& bytes : document.Encodings()) {
        Pipe pipe(bytes);
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateDescriptorSource(pipe.ReadEnd());
        EXPECT_EQ(ParseWith([&](Olvex::UTF8Reader& reader) { reader.Parse(*source); }), expected);
    }
}

TEST(StreamSourceTest, OffsetsCountTheSkippedByteOrderMark)
{
    Olvex::Initializer initializer;
    const std::string documents[] = {"\xEF\xBB\xBF<r/>", std::string("\xFF\xFE<\0r\0/\0>\0", 10), "<r/>"};
    for (const std::string& bytes : documents) {
        // One reader parses both sources, so the second offset shows that a new parse starts
        // counting again.
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        QelBase::SmartPtrI<Olvex::Source> memory = Olvex::CreateMemorySource(bytes.data(), bytes.size());
        reader->Parse(*memory);
        // The offset equals every byte, the skipped mark included.
        EXPECT_EQ(reader->GetLocation().offset, bytes.size());
        Pipe pipe(bytes);
        QelBase::SmartPtrI<Olvex::Source> descriptor = Olvex::CreateDescriptorSource(pipe.ReadEnd());
        reader->Parse(*descriptor);
        EXPECT_EQ(reader->GetLocation().offset, bytes.size());
    }
}

TEST(DescriptorSourceTest, ReadsFromTheCurrentPositionAndLeavesTheDescriptorOpen)
{
    Olvex::Initializer initializer;
    OlvexTest::TemporaryFolder folder("olvex-descriptor");
    folder.Put("doc", "skipped\xEF\xBB\xBF<a/>");
    const int descriptor = ::open(folder.Path("doc").c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    // Seven bytes skip the text before the mark, so the source must start at the descriptor's
    // current position and still find the mark.
    ASSERT_EQ(::lseek(descriptor, 7, SEEK_SET), 7);
    {
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateDescriptorSource(descriptor);
        EXPECT_STREQ(source->GetEncoding(), "UTF-8");
        const std::vector<std::string> expected = {"start a", "end a"};
        EXPECT_EQ(ParseWith([&](Olvex::UTF8Reader& reader) { reader.Parse(*source); }), expected);
    }
    // A successful seek after the source is gone shows it did not close the descriptor.
    EXPECT_EQ(::lseek(descriptor, 0, SEEK_SET), 0) << "the caller still owns the descriptor";
    ::close(descriptor);
}

TEST(DescriptorSourceTest, ReadFailuresAreThrownWithTheDescriptorAndReason)
{
    Olvex::Initializer initializer;
    OlvexTest::TemporaryFolder folder("olvex-descriptor");
    const int directory = ::open(folder.Folder().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    int ends[2];
    // The read end is closed at once, so both pipe ends fail: one is no longer open and the other
    // is write-only.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    struct Case {
        int descriptor;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {-1, L"Bad file descriptor"},
        {ends[0], L"Bad file descriptor"},
        {ends[1], L"Bad file descriptor"},
        {directory, L"Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            Olvex::CreateDescriptorSource(c.descriptor);
            // Reached only if creating the source did not throw; the source reads as it is
            // created, so a bad descriptor is refused there.
            ADD_FAILURE() << c.descriptor;
        } catch (const Olvex::Exception& error) {
            const std::wstring expected
                = L"Cannot read from descriptor " + std::to_wstring(c.descriptor) + L": " + c.reason + L".";
            EXPECT_EQ(std::wstring(error.GetMessage()), expected);
        }
    }
    ::close(ends[1]);
    ::close(directory);
}

TEST(MemorySourceTest, NullBytesAreRefusedUnlessEmpty)
{
    Olvex::Initializer initializer;
    // A null pointer with zero length is an empty source, while any nonzero length with null is
    // refused.
    QelBase::SmartPtrI<Olvex::Source> empty = Olvex::CreateMemorySource(nullptr, 0);
    EXPECT_EQ(ReadAll(*empty), "");
    try {
        Olvex::CreateMemorySource(nullptr, 1);
        FAIL();
    } catch (const Olvex::Exception& error) {
        EXPECT_STREQ(error.GetMessage(), L"Olvex::CreateMemorySource(): Null bytes.");
    }
}

} // namespace
