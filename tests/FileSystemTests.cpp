/*
 * Tests the file layer directly. Readable files read in chunks, move their position, can demand
 * full reads, and take shared locks. Writeable files write to a temporary file beside the target
 * and replace the target only on commit. FileError runs a call and returns the message of the
 * FileException, so each test compares whole messages that name the path and the reason. CanLock
 * opens a second, independent description of a file and tries a non-blocking flock, which shows
 * from outside whether the file object holds its lock. Folder listings after each write test check
 * that no temporary file is left behind unless one was asked for.
 */
#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"
#include "Qel/QelFileSystem.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test, protected OlvexTest::TemporaryFolder {
protected:
    // Protected inheritance keeps the folder helpers, such as Path, Put, Get and Entries, usable
    // in test bodies.
    FileSystemTest() : TemporaryFolder("olvex-files") { }
};

template <class Function> std::wstring FileError(Function function)
{
    try {
        function();
    } catch (const QelFileSystem::FileException& error) {
        // Every file error in these tests carries the ID -1.
        EXPECT_EQ(error.GetID(), -1);
        return error.GetMessage();
    }
    // A string in place of a test failure, so a call that does not throw shows up as a message
    // mismatch.
    return L"(no exception)";
}

std::string Contents(const QelDataType::Binary& binary)
{
    // Uses GetSize, so only the bytes of the last read count, not the buffer's capacity.
    return std::string(static_cast<const char*>(binary.GetData()), binary.GetSize());
}

// The superuser is not bound by permission bits, so the permission tests skip under it.
bool RunningAsRoot() { return geteuid() == 0; }

// Whether another open description of the file could take the lock now.
bool CanLock(const std::string& path, int operation)
{
    // A fresh open makes a separate open file description. flock locks belong to descriptions, so
    // this one conflicts with the file object's lock. A file that cannot be opened counts as not
    // lockable.
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return false;
    // LOCK_NB makes a conflicting request fail at once instead of blocking the test.
    const bool locked = flock(descriptor, operation | LOCK_NB) == 0;
    close(descriptor);
    return locked;
}

using ReadableFileTest = FileSystemTest;

TEST_F(ReadableFileTest, DeliversTheFileInChunksAndThenEmptyReads)
{
    Put("in.xml", "0123456789");
    QelBase::StrongPtr<QelFileSystem::ReadableFile> file = QelFileSystem::OpenReadableFile(WidePath("in.xml").c_str());
    QelDataType::Binary binary(4);
    std::vector<std::string> chunks;
    // Ten bytes through a 4-byte buffer give 4, 4 and 2 bytes. Reads after the end give empty
    // results and raise no error.
    for (int read = 0; read < 5; ++read) {
        file->Read(binary, false);
        chunks.push_back(Contents(binary));
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"0123", "4567", "89", "", ""}));
}

TEST_F(ReadableFileTest, SetPositionMovesTheNextReadAnywhereIncludingPastTheEnd)
{
    Put("in.xml", "0123456789");
    QelBase::StrongPtr<QelFileSystem::ReadableFile> file = QelFileSystem::OpenReadableFile(WidePath("in.xml").c_str());
    QelDataType::Binary binary(4);
    file->SetPosition(7);
    file->Read(binary, false);
    EXPECT_EQ(Contents(binary), "789");
    file->SetPosition(0);
    file->Read(binary, false);
    EXPECT_EQ(Contents(binary), "0123");
    // A position past the end is accepted, and the next read is empty instead of an error.
    file->SetPosition(100);
    file->Read(binary, false);
    EXPECT_EQ(binary.GetSize(), 0u);
}

TEST_F(ReadableFileTest, RequireFullRefusesAShortRemainderButKeepsItsBytes)
{
    Put("in.xml", "012345");
    const std::wstring path = WidePath("in.xml");
    QelBase::StrongPtr<QelFileSystem::ReadableFile> file = QelFileSystem::OpenReadableFile(path.c_str());
    QelDataType::Binary binary(4);
    // Six bytes in all: the first full read takes 4, and the second finds only 2 and throws. Those
    // 2 bytes still sit in the buffer afterwards.
    file->Read(binary, true);
    EXPECT_EQ(Contents(binary), "0123");
    EXPECT_EQ(FileError([&] { file->Read(binary, true); }),
              L"Cannot read from '" + path + L"': Unexpected end of file.");
    EXPECT_EQ(Contents(binary), "45");
}

TEST_F(ReadableFileTest, RefusesWhatCannotBeReadNamingThePathAndTheReason)
{
    Put("file", "x");
    fs::create_directory(Path("folder"));
    struct Case {
        std::wstring path;
        std::wstring reason;
    };
    // A lone surrogate cannot be converted to a narrow path, and it is reported in the same
    // message form.
    const std::wstring invalid = WidePath("") + static_cast<wchar_t>(0xD800);
    const Case cases[] = {
        {WidePath("missing.xml"), L"No such file or directory"},
        {WidePath("folder"), L"Is a directory"},
        {WidePath("file/inner.xml"), L"Not a directory"},
        {L"", L"No such file or directory"},
        {invalid, L"Invalid codepoint U+D800"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileError([&] { QelFileSystem::OpenReadableFile(c.path.c_str()); }),
                  L"Cannot open '" + c.path + L"' for reading: " + c.reason + L".");
}

TEST_F(ReadableFileTest, RefusesAFileWithoutReadPermission)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind the superuser";
    Put("secret.xml", "x");
    // No permission bits at all, so opening for reading is denied.
    fs::permissions(Path("secret.xml"), fs::perms::none);
    const std::wstring path = WidePath("secret.xml");
    EXPECT_EQ(FileError([&] { QelFileSystem::OpenReadableFile(path.c_str()); }),
              L"Cannot open '" + path + L"' for reading: Permission denied.");
}

TEST_F(ReadableFileTest, NullPathIsAnInvalidArgument)
{
    try {
        QelFileSystem::OpenReadableFile(nullptr);
        ADD_FAILURE() << "a null path was accepted";
    } catch (const QelBase::InvalidArgumentException& error) {
        EXPECT_STREQ(error.GetMessage(), L"QelFileSystem::OpenReadableFile(): Null path.");
    }
}

TEST_F(ReadableFileTest, ReadLockIsSharedAndHeldForTheLockObjectsLife)
{
    Put("in.xml", "x");
    QelBase::StrongPtr<QelFileSystem::ReadableFile> file = QelFileSystem::OpenReadableFile(WidePath("in.xml").c_str());
    {
        // A shared lock blocks an exclusive lock from another description but admits another
        // shared lock. Leaving the scope releases it.
        QelFileSystem::ReadableFile::ReadSmartLock lock(*file);
        EXPECT_FALSE(CanLock(Path("in.xml"), LOCK_EX));
        EXPECT_TRUE(CanLock(Path("in.xml"), LOCK_SH));
    }
    EXPECT_TRUE(CanLock(Path("in.xml"), LOCK_EX));
}

using WriteableFileTest = FileSystemTest;

TEST_F(WriteableFileTest, CommitReplacesTheTargetInOneStepAndLeavesNothingBeside)
{
    Put("doc.xml", "old content");
    const std::wstring path = WidePath("doc.xml");
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file
        = QelFileSystem::OpenWriteableFile(path.c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
    // Writes go to the temporary file. The target keeps its old content even after Flush, until
    // the commit.
    file->Write("new ", 4);
    file->Flush();
    file->Write("document", 8);
    EXPECT_EQ(Get("doc.xml"), "old content");
    file->CommitAndClose();
    EXPECT_EQ(Get("doc.xml"), "new document");
    // After the commit only the target remains, so the temporary file has become it.
    EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
    // A second commit raises no error, but any write after the close is refused.
    file->CommitAndClose();
    EXPECT_EQ(FileError([&] { file->Write("x", 1); }), L"Cannot write to '" + path + L"': The file is already closed.");
    // Releasing the object after a commit leaves the committed content in place.
    file.Reset(nullptr);
    EXPECT_EQ(Get("doc.xml"), "new document");
}

TEST_F(WriteableFileTest, NewTargetAppearsOnlyAtCommit)
{
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file
        = QelFileSystem::OpenWriteableFile(WidePath("new.xml").c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
    file->Write("<a/>", 4);
    file->Flush();
    // Even flushed bytes do not create the target before the commit.
    EXPECT_FALSE(fs::exists(Path("new.xml")));
    file->CommitAndClose();
    EXPECT_EQ(Get("new.xml"), "<a/>");
}

TEST_F(WriteableFileTest, DestructionWithoutCommitKeepsTheOldContentAndRemovesTheTemporaryFile)
{
    Put("doc.xml", "old content");
    {
        QelBase::StrongPtr<QelFileSystem::WriteableFile> file
            = QelFileSystem::OpenWriteableFile(WidePath("doc.xml").c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
        file->Write("partial", 7);
        file->Flush();
        QelBase::StrongPtr<QelFileSystem::WriteableFile> unused
            = QelFileSystem::OpenWriteableFile(WidePath("other.xml").c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
        // The target plus two temporary files. "other.xml" itself does not exist yet.
        EXPECT_EQ(Entries().size(), 3u);
    }
    EXPECT_EQ(Get("doc.xml"), "old content");
    // Destroying both objects without a commit removes both temporary files and keeps the old
    // target.
    EXPECT_EQ(Entries(), std::vector<std::string>{"doc.xml"});
}

TEST_F(WriteableFileTest, KeptTemporaryFileHoldsEveryByteWrittenAndTheTargetIsUntouched)
{
    Put("doc.xml", "old content");
    {
        QelBase::StrongPtr<QelFileSystem::WriteableFile> file
            = QelFileSystem::OpenWriteableFile(WidePath("doc.xml").c_str(), QelFileSystem::KEEP_TEMPORARY_FILE);
        file->Write("flushed ", 8);
        file->Flush();
        file->Write("and buffered", 12);
    }
    EXPECT_EQ(Get("doc.xml"), "old content");
    const std::vector<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // The temporary file's name is generated, so it is taken as whichever entry is not the target.
    const std::string kept = entries[0] == "doc.xml" ? entries[1] : entries[0];
    // The buffered tail is there too, so destruction writes out pending bytes before it keeps the
    // file.
    EXPECT_EQ(Get(kept), "flushed and buffered");
}

TEST_F(WriteableFileTest, WritesOfEverySizeArriveWholeAndInOrder)
{
    // Sizes on either side of 65536 and far past it, plus an empty write, 401186 bytes in all.
    const unsigned long sizes[] = {1, 100, 65535, 1, 0, 70000, 3, 65536, 200000, 10};
    std::string expected;
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file
        = QelFileSystem::OpenWriteableFile(WidePath("big.xml").c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
    for (unsigned long size : sizes) {
        std::string piece;
        for (unsigned long i = 0; i < size; ++i)
            piece += static_cast<char>('a' + (expected.size() + i) % 23);
        file->Write(piece.data(), size);
        expected += piece;
    }
    file->CommitAndClose();
    EXPECT_EQ(Get("big.xml"), expected);
}

TEST_F(WriteableFileTest, PrepareDiscardsEverythingWrittenSoFar)
{
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file
        = QelFileSystem::OpenWriteableFile(WidePath("doc.xml").c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
    // With nothing written, Prepare reports false. After flushed or buffered writes it reports
    // true and discards them, so a second call is false again.
    EXPECT_FALSE(file->Prepare());
    file->Write("flushed", 7);
    file->Flush();
    file->Write("buffered", 8);
    EXPECT_TRUE(file->Prepare());
    EXPECT_FALSE(file->Prepare());
    file->Write("kept", 4);
    file->CommitAndClose();
    EXPECT_EQ(Get("doc.xml"), "kept");
}

TEST_F(WriteableFileTest, ExistingTargetKeepsItsPermissionsAndANewOneGetsTheUsualOnes)
{
    Put("private.xml", "old");
    fs::permissions(Path("private.xml"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const char* name : {"private.xml", "fresh.xml"}) {
        QelBase::StrongPtr<QelFileSystem::WriteableFile> file
            = QelFileSystem::OpenWriteableFile(WidePath(name).c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
        file->CommitAndClose();
    }
    // umask has no read-only form, so the mask is read by setting it and then put back.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(Path("private.xml")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A new target gets 0666 less the mask, for example 0644 under a mask of 022. An existing
    // target keeps its own 0640.
    EXPECT_EQ(static_cast<mode_t>(fs::status(Path("fresh.xml")).permissions()), 0666 & ~mask);
}

TEST_F(WriteableFileTest, RefusesTargetsThatCannotBeWrittenAndLeavesNoTrace)
{
    Put("file", "x");
    fs::create_directory(Path("folder"));
    struct Case {
        std::wstring path;
        std::wstring reason;
    };
    // The trailing slash in "folder/" is also refused as a directory. A lone low surrogate cannot
    // be converted and is reported like a system reason.
    const Case cases[] = {
        {WidePath("missing/doc.xml"), L"No such file or directory"},
        {WidePath("folder"), L"Is a directory"},
        {WidePath("folder/"), L"Is a directory"},
        {WidePath("file/doc.xml"), L"Not a directory"},
        {WidePath("") + static_cast<wchar_t>(0xDFFF), L"Invalid codepoint U+DFFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FileError([&] { QelFileSystem::OpenWriteableFile(c.path.c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE); }),
            L"Cannot open '" + c.path + L"' for writing: " + c.reason + L".");
    // Failed opens leave no temporary file, either beside the targets or inside the folder.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"file", "folder"}));
    EXPECT_TRUE(fs::is_empty(Path("folder")));
}

TEST_F(WriteableFileTest, RefusesAFolderWithoutWritePermissionAndAReadOnlyTarget)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "permissions do not bind the superuser";
    fs::create_directory(Path("locked"));
    // Read and search only, so no temporary file can be created inside it.
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    Put("readonly.xml", "old");
    fs::permissions(Path("readonly.xml"), fs::perms::owner_read);
    for (const char* name : {"locked/doc.xml", "readonly.xml"}) {
        const std::wstring path = WidePath(name);
        EXPECT_EQ(
            FileError([&] { QelFileSystem::OpenWriteableFile(path.c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE); }),
            L"Cannot open '" + path + L"' for writing: Permission denied.");
    }
    // The refused read-only target keeps its content.
    EXPECT_EQ(Get("readonly.xml"), "old");
}

TEST_F(WriteableFileTest, NullPathIsAnInvalidArgument)
{
    try {
        QelFileSystem::OpenWriteableFile(nullptr, QelFileSystem::REMOVE_TEMPORARY_FILE);
        ADD_FAILURE() << "a null path was accepted";
    } catch (const QelBase::InvalidArgumentException& error) {
        EXPECT_STREQ(error.GetMessage(), L"QelFileSystem::OpenWriteableFile(): Null path.");
    }
}

TEST_F(WriteableFileTest, PathsAreNamedInUTF8)
{
    const std::wstring path = WidePath("") + L"\u00E9t\u00E9.xml";
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file
        = QelFileSystem::OpenWriteableFile(path.c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
    file->Write("x", 1);
    file->CommitAndClose();
    // The wide path is encoded in UTF-8 for the system, so the narrow UTF-8 name finds the file.
    EXPECT_EQ(Get("\xC3\xA9t\xC3\xA9.xml"), "x");
}

TEST_F(WriteableFileTest, WriteLockIsExclusiveOnTheNewContentForTheLockObjectsLife)
{
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file
        = QelFileSystem::OpenWriteableFile(WidePath("doc.xml").c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
    // Right after the open, only the temporary file exists; the target appears at commit.
    const std::vector<std::string> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string temporary = Path(entries[0]);
    {
        QelFileSystem::WriteableFile::WriteSmartLock lock(*file);
        // The write lock is exclusive, so even a shared lock from another description fails.
        EXPECT_FALSE(CanLock(temporary, LOCK_SH));
    }
    EXPECT_TRUE(CanLock(temporary, LOCK_SH));
}

// Closing the file frees its descriptor's number for the next open; the lock
// object must not then unlock whatever file has taken that number.
TEST_F(WriteableFileTest, WriteLockEndsAtCommitAndLeavesOtherFilesAlone)
{
    Put("other.xml", "x");
    QelBase::StrongPtr<QelFileSystem::WriteableFile> file
        = QelFileSystem::OpenWriteableFile(WidePath("doc.xml").c_str(), QelFileSystem::REMOVE_TEMPORARY_FILE);
    int other = -1;
    {
        QelFileSystem::WriteableFile::WriteSmartLock lock(*file);
        // The commit closes the descriptor, so the lock on the committed file ends here, before
        // the lock object goes away.
        file->CommitAndClose();
        EXPECT_TRUE(CanLock(Path("doc.xml"), LOCK_EX));
        // This open can take the descriptor number just freed by the commit. The exclusive lock
        // taken on it must survive the lock object's destruction.
        other = open(Path("other.xml").c_str(), O_RDONLY);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX), 0);
    }
    // Another description still cannot share "other.xml", so the lock object did not unlock it.
    EXPECT_FALSE(CanLock(Path("other.xml"), LOCK_SH));
    close(other);
}

} // namespace
