/*
 * Tests file sources. The fixture writes files into a temporary folder, and ReadAll drains a
 * source in chunks of 64000 bytes until a read delivers nothing. The tests check that a leading
 * byte order mark sets the reported encoding and is dropped from the delivered bytes. They also
 * check that large files in UTF-8 and UTF-16LE, with and without a mark, parse to the same events
 * as the UTF-8 string. Missing files, directories, narrow paths that are not UTF-8, and null paths
 * are checked for how they are refused and reported.
 */
#include "Olvex/Olvex.h"
#include "Qel/QelFileSystem.h"
#include "PublicParsing.h"
#include "RecordingHandler.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct FileSourceFixture : ::testing::Test, OlvexTest::TemporaryFolder {
    Olvex::Initializer initializer;

    FileSourceFixture() : TemporaryFolder("olvex-source") { }

    std::wstring Write(const std::string& name, const std::string& bytes)
    {
        Put(name, bytes);
        // Returns the wide path, the form most tests give to CreateFileSource.
        return WidePath(name);
    }

    // Everything the source delivers, read the way the reader reads it.
    static std::string ReadAll(Olvex::Source& source)
    {
        QelBase::StrongPtr<QelDataType::Binary> chunk(QelDataType::CreateBinary(64000, nullptr));
        std::string bytes;
        for (;;) {
            source.ReadBytes(*chunk);
            if (chunk->GetSize() == 0)
                return bytes;
            bytes.append(static_cast<const char*>(chunk->GetData()), chunk->GetSize());
        }
    }
};

TEST_F(FileSourceFixture, ByteOrderMarkNamesTheEncodingAndIsSkipped)
{
    struct Case {
        std::string bytes;
        const char* encoding;
        std::string delivered;
    };
    // With no mark, or with only a partial one such as the lone EF byte, the encoding is null and
    // every byte is delivered. A mark alone gives the encoding and delivers nothing. The UTF-32LE
    // mark begins with the UTF-16LE one, and that case expects the longer match.
    const Case cases[] = {
        {"\xEF\xBB\xBF<", "UTF-8", "<"},
        {std::string("\xFF\xFE<\0", 4), "UTF-16LE", std::string("<\0", 2)},
        {std::string("\xFF\xFE\0\0<\0\0\0", 8), "UTF-32LE", std::string("<\0\0\0", 4)},
        {std::string("\xFE\xFF\0<", 4), "UTF-16BE", std::string("\0<", 2)},
        {std::string("\0\0\xFE\xFF\0\0\0<", 8), "UTF-32BE", std::string("\0\0\0<", 4)},
        {"<?xm", nullptr, "<?xm"},
        {"", nullptr, ""},
        {"\xEF", nullptr, "\xEF"},
        {"\xFF\xFE", "UTF-16LE", ""},
    };
    // Gives each case its own file name, so no case reads another's file.
    int index = 0;
    for (const Case& c : cases) {
        QelBase::SmartPtrI<Olvex::Source> source
            = Olvex::CreateFileSource(Write("mark" + std::to_string(index++), c.bytes).c_str());
        const char* encoding = source->GetEncoding();
        if (c.encoding) {
            ASSERT_NE(encoding, nullptr);
            EXPECT_STREQ(encoding, c.encoding);
        } else {
            EXPECT_EQ(encoding, nullptr);
        }
        // GetEncoding must return one stable pointer, so a caller may keep it.
        EXPECT_EQ(source->GetEncoding(), encoding) << "the same pointer every time";
        EXPECT_EQ(ReadAll(*source), c.delivered);
    }
}

using OlvexTest::ParseWith;
using OlvexTest::ToUTF16LE;

// A file read in several blocks, each parsed in several chunks, in every
// encoding a file may have, gives the events of the same document as a string.
void ExpectFileEventsOfTheString(FileSourceFixture& fixture, int items, std::size_t minimumSize)
{
    // Built as code points, so the same text can be encoded as UTF-8 and as UTF-16LE. Each item
    // holds a character outside the BMP, which UTF-16 must write as a surrogate pair. Each item
    // line is 43 UTF-8 bytes, and the document adds 37 bytes of header and footer.
    std::u32string document = U"<?xml version='1.0'?>\n<list>\n";
    for (int i = 0; i < items; ++i)
        document += U"  <item n='" + std::u32string(1, U'0' + i % 10) + U"'>caf\u00E9 &amp; \U0001F600 text</item>\n";
    document += U"</list>\n";
    std::string utf8;
    for (char32_t c : document) {
        const std::wstring one(1, static_cast<wchar_t>(c));
        const QelBase::ReturnString encoded = QelBase::WideCharToUTF8(one.c_str(), false);
        utf8.append(encoded.Get(), encoded.GetLength());
    }
    // Makes sure the file really spans several reads. For 3000 items the size is 3000 × 43 + 37 =
    // 129037 bytes, which is more than 128000.
    ASSERT_GT(utf8.size(), minimumSize);

    const auto expected = ParseWith([&](Olvex::UTF8Reader& reader) { reader.Parse(utf8.c_str()); });
    // Each item yields at least a start, an attribute, text and an end. A reference parse that
    // stopped early would fail this check instead of being copied into the expectation.
    ASSERT_GT(expected.size(), static_cast<std::size_t>(items) * 3);
    // The last form has no mark, so the encoding must be found from the content alone.
    for (const std::string& bytes :
         {utf8, "\xEF\xBB\xBF" + utf8, "\xFF\xFE" + ToUTF16LE(document), ToUTF16LE(document)}) {
        // Every form overwrites the same file name in turn.
        const std::wstring path = fixture.Write("large", bytes);
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(path.c_str());
        EXPECT_EQ(ParseWith([&](Olvex::UTF8Reader& reader) { reader.Parse(*source); }), expected);
    }
}

TEST_F(FileSourceFixture, LargeFilesGiveTheSameEventsAsTheString)
{
    // More than twice the 64000-byte chunk, so the file is read in at least three chunks.
    ExpectFileEventsOfTheString(*this, 3000, 64000u * 2);
}

// A file is read in blocks of 256000 bytes.
TEST_F(FileSourceFixture, FilesOfSeveralReadBlocksGiveTheSameEventsAsTheString)
{
    // With 12000 items the size is 12000 × 43 + 37 = 516037 bytes, which is past 2 × 256000, so at
    // least three blocks are read.
    ExpectFileEventsOfTheString(*this, 12000, 256000u * 2);
}

TEST_F(FileSourceFixture, FilesThatCannotBeReadAreReportedWithPathAndReason)
{
    const std::wstring widePath = WidePath("missing.xml");
    try {
        Olvex::CreateFileSource(widePath.c_str());
        FAIL();
    } catch (const QelBase::Message& error) {
        const std::wstring message = error.GetMessage();
        // The message must carry both the path as given and the system's reason text.
        EXPECT_NE(message.find(widePath), std::wstring::npos) << error.GetMessage();
        EXPECT_NE(message.find(L"No such file or directory"), std::wstring::npos) << error.GetMessage();
    }
    // Widened byte by byte, which matches the folder's name only where that name is ASCII.
    const std::wstring wideDirectory(Folder().begin(), Folder().end());
    EXPECT_THROW(Olvex::CreateFileSource(wideDirectory.c_str()), QelBase::Message);
}

// The bytes of a narrow path reach the system unchanged, whether or not they
// are UTF-8; messages show them decoded, with U+FFFD for what is not UTF-8.
TEST_F(FileSourceFixture, NarrowPathsAreTheSystemsOwn)
{
    struct Case {
        std::string name;
        std::wstring shown;
    };
    // The second name is not valid UTF-8; the file still opens, and only the shown message uses
    // U+FFFD.
    const Case cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC.xml", L"caf\u00E9 \u20AC.xml"},
        {"latin1-\xE9.xml", L"latin1-\uFFFD.xml"},
    };
    for (const Case& c : cases) {
        Put(c.name, "<r>x</r>");
        const std::filesystem::path path = std::filesystem::path(Folder()) / c.name;
        // std::filesystem::path::c_str() gives the narrow bytes here, so this uses the narrow
        // overload.
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(path.c_str());
        EXPECT_EQ(ReadAll(*source), "<r>x</r>") << c.name;

        const std::string missing = Path("missing-" + c.name);
        const std::wstring shown = std::wstring(Folder().begin(), Folder().end()) + L"/missing-" + c.shown;
        try {
            Olvex::CreateFileSource(missing.c_str());
            ADD_FAILURE() << "a missing file was opened: " << c.name;
        } catch (const QelFileSystem::FileException& error) {
            EXPECT_EQ(std::wstring(error.GetMessage()),
                      L"Cannot open '" + shown + L"' for reading: No such file or directory.");
        }
    }
}

TEST_F(FileSourceFixture, AnUntypedNullPathIsRefusedAsANullWidePath)
{
    try {
        Olvex::CreateFileSource(nullptr);
        ADD_FAILURE() << "a null path was accepted";
    } catch (const QelBase::InvalidArgumentException& error) {
        EXPECT_STREQ(error.GetMessage(), L"QelFileSystem::OpenReadableFile(): Null path.");
    }
    const char* narrow = nullptr;
    try {
        Olvex::CreateFileSource(narrow);
        ADD_FAILURE() << "a null path was accepted";
    } catch (const QelBase::InvalidArgumentException& error) {
        EXPECT_STREQ(error.GetMessage(), L"QelFileSystem::OpenReadableFile(): Null path.");
    }
}

} // namespace
