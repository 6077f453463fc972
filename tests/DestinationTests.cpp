/*
 * Tests the output destinations. The UTF-8 and wide memory buffers hand over all they hold and
 * then start empty again. The UTF-8 file destination leaves its target as it was until the
 * destination is committed or released, and then replaces it. The fixture's TemporaryFolder gives
 * paths, Put and Get for file contents, and Entries for what the folder holds, so each test can
 * check that nothing is left beside the target. After Commit or Discard, more output throws; a
 * release without either commits, and a failing commit reports the path and the system's reason.
 */
#include "Olvex/Olvex.h"
#include "Qel/QelFileSystem.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Built from the length rather than a terminator, so embedded zero bytes survive the comparison.
std::string Bytes(const QelBase::ReturnString& text) { return std::string(text.Get(), text.GetLength()); }
std::wstring Characters(const QelBase::ReturnWString& text) { return std::wstring(text.Get(), text.GetLength()); }

TEST(UTF8MemoryBuffer, HandsOverEverythingOnceAndStartsAnew)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> buffer = Olvex::CreateUTF8MemoryBufferDestination();
    buffer->OutputChunk("<a", 2);
    buffer->OutputChunk("/>", 2);
    EXPECT_EQ(Bytes(buffer->GetContents()), "<a/>");
    // GetContents hands everything over and empties the buffer, so the second call yields nothing
    // and later output starts anew.
    EXPECT_EQ(Bytes(buffer->GetContents()), "");
    buffer->OutputChunk("<b/>", 4);
    EXPECT_EQ(Bytes(buffer->GetContents()), "<b/>");
}

TEST(UTF8MemoryBuffer, TakesChunksByLengthNotByTerminator)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> buffer = Olvex::CreateUTF8MemoryBufferDestination();
    // Length 3 takes "a\0b" and stops before "IGNORED". A null pointer with length 0, and the
    // zero-length "c", add nothing.
    buffer->OutputChunk("a\0bIGNORED", 3);
    buffer->OutputChunk(nullptr, 0);
    buffer->OutputChunk("c", 0);
    buffer->OutputChunk("d", 1);
    EXPECT_EQ(Bytes(buffer->GetContents()), std::string("a\0bd", 4));
}

TEST(WideCharMemoryBuffer, ReportsTwicePerCharacterWithoutChangingAnything)
{
    QelBase::SmartPtrI<Olvex::WideCharMemoryBufferDestination> buffer = Olvex::CreateWideCharMemoryBufferDestination();
    EXPECT_EQ(buffer->GetBufferSize(), 0u);
    buffer->OutputChunk(L"ab", 2);
    // The literal is split after \x1F600 because a hex escape takes every hex digit that follows
    // it, and "e" would join it.
    buffer->OutputChunk(L"c\x1F600"
                        L"eIGNORED",
                        3);
    // Five characters give 10, two per character even for U+1F600, and asking twice changes
    // nothing; after GetContents the size is 0 again.
    EXPECT_EQ(buffer->GetBufferSize(), 10u);
    EXPECT_EQ(buffer->GetBufferSize(), 10u);
    EXPECT_EQ(Characters(buffer->GetContents()),
              L"abc\x1F600"
              L"e");
    EXPECT_EQ(buffer->GetBufferSize(), 0u);
    EXPECT_EQ(Characters(buffer->GetContents()), L"");
}

TEST(WideCharMemoryBuffer, TakesChunksByLengthNotByTerminator)
{
    QelBase::SmartPtrI<Olvex::WideCharMemoryBufferDestination> buffer = Olvex::CreateWideCharMemoryBufferDestination();
    buffer->OutputChunk(L"a\0b", 3);
    buffer->OutputChunk(nullptr, 0);
    buffer->OutputChunk(L"c", 0);
    // Three characters, the zero one included, give 6.
    EXPECT_EQ(buffer->GetBufferSize(), 6u);
    EXPECT_EQ(Characters(buffer->GetContents()), std::wstring(L"a\0b", 3));
}

TEST(MemoryBuffers, KeepTheTextAfterTheWriterIsGone)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> narrow = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::WideCharMemoryBufferDestination> wide = Olvex::CreateWideCharMemoryBufferDestination();
    {
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(narrow.Get());
        writer->StartElement("a");
        writer->Characters("x & y");
        writer->EndElement("a");
        QelBase::SmartPtrI<Olvex::WideCharWriter> wideWriter = Olvex::CreateWideCharWriter(wide.Get());
        wideWriter->StartElement(L"a");
        wideWriter->Characters(L"x & y");
        wideWriter->EndElement(L"a");
    }
    // The writers were released at the end of the scope, yet the buffers still hold their text,
    // with & escaped as &amp;.
    EXPECT_EQ(Bytes(narrow->GetContents()), "<a>x &amp; y</a>");
    EXPECT_EQ(Characters(wide->GetContents()), L"<a>x &amp; y</a>");
}

class FileDestinationTest : public ::testing::Test, protected OlvexTest::TemporaryFolder {
protected:
    // Protected inheritance lets the tests call Path, WidePath, Put, Get and Entries directly.
    FileDestinationTest() : TemporaryFolder("olvex-destination") { }
};

TEST_F(FileDestinationTest, FileHoldsTheDocumentAfterReleaseWithOrWithoutAByteOrderMark)
{
    struct Case {
        bool byteOrderMark;
        std::string expected;
    };
    const Case cases[] = {{false, "<a>\xC3\xA9</a>"}, {true, "\xEF\xBB\xBF<a>\xC3\xA9</a>"}};
    for (const Case& c : cases) {
        // Releasing both at the end of the inner scope commits the file; the writer was made after
        // the destination, so it is released first. EF BB BF is the UTF-8 byte order mark, and
        // Entries shows that no file is left beside doc.xml.
        SCOPED_TRACE(c.byteOrderMark);
        {
            QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
                = Olvex::CreateUTF8FileDestination(WidePath("doc.xml").c_str(), c.byteOrderMark);
            QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
            writer->StartElement("a");
            writer->RawCharacters("");
            writer->Characters("\xC3\xA9");
            writer->EndElement("a");
        }
        EXPECT_EQ(Get("doc.xml"), c.expected);
        EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
    }
}

TEST_F(FileDestinationTest, DestinationThatReceivedNothingLeavesAnEmptyFileOrJustTheMark)
{
    // Each destination is released at the end of its statement, which commits the file as it
    // stands.
    Olvex::CreateUTF8FileDestination(WidePath("empty.xml").c_str(), false);
    Olvex::CreateUTF8FileDestination(WidePath("mark.xml").c_str(), true);
    EXPECT_EQ(fs::file_size(Path("empty.xml")), 0u);
    EXPECT_EQ(Get("mark.xml"), "\xEF\xBB\xBF");
}

TEST_F(FileDestinationTest, TargetKeepsItsOldContentUntilTheDestinationIsReleased)
{
    Put("doc.xml", "<old/>");
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
        = Olvex::CreateUTF8FileDestination(WidePath("doc.xml").c_str(), false);
    destination->OutputChunk("<new/>", 6);
    // Flush does not reach the target; only the release replaces "<old/>".
    destination->Flush();
    EXPECT_EQ(Get("doc.xml"), "<old/>");
    destination = nullptr;
    EXPECT_EQ(Get("doc.xml"), "<new/>");
}

TEST_F(FileDestinationTest, DiscardKeepsTheOldTargetAndLeavesNoTemporaryFile)
{
    Put("doc.xml", "<old/>");
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
        = Olvex::CreateUTF8FileDestination(WidePath("doc.xml").c_str(), false);
    destination->OutputChunk("<new>", 5);
    // After Discard, both more output and Commit throw, and the release leaves the old target.
    destination->Discard();
    EXPECT_THROW(destination->OutputChunk("</new>", 6), Olvex::Exception);
    EXPECT_THROW(destination->Commit(), Olvex::Exception);
    destination = nullptr;
    EXPECT_EQ(Get("doc.xml"), "<old/>");
    EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
}

TEST_F(FileDestinationTest, UnwritablePathIsRefusedWithThePathAndTheReason)
{
    const std::wstring path = WidePath("missing/doc.xml");
    try {
        Olvex::CreateUTF8FileDestination(path.c_str(), true);
        // Reached only if nothing is thrown. The message must carry the path and the system's
        // reason, and nothing may appear in the folder.
        ADD_FAILURE() << "an unwritable path was accepted";
    } catch (const QelFileSystem::FileException& error) {
        EXPECT_EQ(std::wstring(error.GetMessage()),
                  L"Cannot open '" + path + L"' for writing: No such file or directory.");
    }
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileDestinationTest, NarrowPathsAreTheSystemsOwn)
{
    // The name holds valid UTF-8 and a lone E9 byte; the file is created under those bytes as
    // given.
    const std::string name = "caf\xC3\xA9-\xE9.xml";
    {
        QelBase::SmartPtrI<Olvex::UTF8FileDestination> file
            = Olvex::CreateUTF8FileDestination((std::filesystem::path(Folder()) / name).c_str(), false);
        file->OutputChunk("<a/>", 4);
        file->Commit();
    }
    EXPECT_EQ(Get(name), "<a/>");
    EXPECT_EQ(Entries(), std::vector<std::string>{name});

    const std::string unwritable = Path("missing/" + name);
    try {
        Olvex::CreateUTF8FileDestination(unwritable.c_str(), false);
        ADD_FAILURE() << "an unwritable path was accepted";
    } catch (const std::exception& error) {
        // The message shows the lone byte as EF BF BD, the UTF-8 replacement character, while é
        // stays as it was.
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open '" + Path("missing/caf\xC3\xA9-\xEF\xBF\xBD.xml")
                      + "' for writing: No such file or directory.");
    }
    EXPECT_THROW(Olvex::CreateUTF8FileDestination(nullptr, false), QelBase::InvalidArgumentException);
}

// A directory that takes the target's place while the document is written
// makes the final rename fail. Release cannot report that, but it must not
// throw, and it must not leave the unfinished file behind.
TEST_F(FileDestinationTest, FailedCommitAtReleaseIsContainedAndLeavesNoTemporaryFile)
{
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
        = Olvex::CreateUTF8FileDestination(WidePath("doc.xml").c_str(), false);
    destination->OutputChunk("<a/>", 4);
    // The directory appears only after the destination is open, so the final rename meets it.
    // Afterwards the folder holds only that directory, with its content untouched.
    fs::create_directory(Path("doc.xml"));
    Put("doc.xml/inside", "x");
    destination = nullptr;
    EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
    EXPECT_EQ(Get("doc.xml/inside"), "x");
}

} // namespace

namespace {

// The failures a commit reports: the path and the system's reason, with the
// target as it was and nothing left beside it.
TEST_F(FileDestinationTest, CommitReportsAFailedRenameAndLeavesTheTargetAsItWas)
{
    Put("doc.xml", "<old/>");
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
        = Olvex::CreateUTF8FileDestination(WidePath("doc.xml").c_str(), false);
    destination->OutputChunk("<new/>", 6);
    // The old target is moved aside and a directory takes its name, so the rename in Commit fails
    // with "Is a directory". After the release, only the directory and kept.xml remain.
    fs::rename(Path("doc.xml"), Path("kept.xml"));
    fs::create_directory(Path("doc.xml"));
    Put("doc.xml/inside", "x");
    try {
        destination->Commit();
        ADD_FAILURE() << "the commit was reported as done";
    } catch (const QelBase::Message& error) {
        const std::wstring message = error.GetMessage();
        EXPECT_NE(message.find(WidePath("doc.xml")), std::wstring::npos) << error.GetMessage();
        EXPECT_NE(message.find(L"Is a directory"), std::wstring::npos) << error.GetMessage();
    }
    destination = nullptr;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"doc.xml", "kept.xml"}));
    EXPECT_EQ(Get("doc.xml/inside"), "x");
    EXPECT_EQ(Get("kept.xml"), "<old/>");
}

TEST_F(FileDestinationTest, CommitIntoAFolderRemovedMeanwhileThrows)
{
    fs::create_directory(Path("sub"));
    const std::wstring path = WidePath("sub/doc.xml");
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination = Olvex::CreateUTF8FileDestination(path.c_str(), false);
    destination->OutputChunk("<new/>", 6);
    fs::remove_all(Path("sub"));
    try {
        destination->Commit();
        ADD_FAILURE() << "the commit was reported as done";
    } catch (const QelBase::Message& error) {
        EXPECT_EQ(std::wstring(error.GetMessage()), L"Cannot save '" + path + L"': No such file or directory.");
    }
    destination = nullptr;
    EXPECT_TRUE(Entries().empty());
}

// A small file system of its own is made full; mounting one needs root, so
// the test is skipped for anyone else or where mounting is not allowed.
TEST_F(FileDestinationTest, CommitOnAFullFileSystemThrowsAndKeepsTheOldContent)
{
    fs::create_directory(Path("small"));
    // A 16 KiB tmpfs cannot hold the 40000 bytes below. Mount errors are discarded, and any
    // failure skips the test.
    const std::string mount = "mount -t tmpfs -o size=16k tmpfs '" + Path("small") + "' 2>/dev/null";
    if (geteuid() != 0 || std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    // Declared before the destination, so its destructor unmounts the folder only after everything
    // declared below it is gone.
    struct Unmount {
        std::string folder;
        ~Unmount() { std::system(("umount '" + folder + "'").c_str()); }
    } unmount{Path("small")};

    Put("small/doc.xml", "<old/>");
    const std::string big(40000, 'x');
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
        = Olvex::CreateUTF8FileDestination(WidePath("small/doc.xml").c_str(), false);
    destination->OutputChunk(big.data(), big.size());
    try {
        destination->Commit();
        ADD_FAILURE() << "the commit was reported as done";
    } catch (const QelBase::Message& error) {
        EXPECT_NE(std::wstring(error.GetMessage()).find(L"No space left on device"), std::wstring::npos)
            << error.GetMessage();
    }
    destination = nullptr;
    EXPECT_EQ(Get("small/doc.xml"), "<old/>");
    // Exactly one entry remains, the old doc.xml, with no other file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("small")), fs::directory_iterator()), 1);
}

TEST_F(FileDestinationTest, NothingMoreIsWrittenAfterACommit)
{
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> destination
        = Olvex::CreateUTF8FileDestination(WidePath("doc.xml").c_str(), false);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    writer->StartElement("a");
    writer->EndElement("a");
    // After Commit, the destination and the writer built on it both refuse output.
    destination->Commit();
    EXPECT_EQ(Get("doc.xml"), "<a/>");
    EXPECT_THROW(destination->OutputChunk("x", 1), Olvex::Exception);
    EXPECT_THROW(writer->StartElement("b"), Olvex::Exception);
    // The target is rewritten after the commit, and releasing the writer and the destination must
    // leave that content alone.
    Put("doc.xml", "<later/>");
    writer = nullptr;
    destination = nullptr;
    EXPECT_EQ(Get("doc.xml"), "<later/>") << "the release commits nothing more";
}

} // namespace
