/*
 * Checks that a reader set to apply its document's declared encoding decodes the input and reports
 * each event's location in input bytes and characters, whatever source and chunking feed it. The
 * fixture configures one UTF8Reader with a ToyDecoderFactory. Run attaches a fresh Recorder, which
 * logs each event with the reader's location at that moment, and turns a thrown QelBase::Message
 * into a final error line. ExpectEverywhere requires the same event list from every chunking of
 * SplitSource, then from a memory, a file and a pipe descriptor source.
 */
#include "Olvex/Olvex.h"
#include "TemporaryFolder.h"
#include "ToyDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// The declared encoding through the public API: every entry point that reads
// bytes, and locations in input bytes and characters.
namespace {

using Events = std::vector<std::string>;

std::string Format(const Olvex::Location& location)
{
    return std::to_string(location.line) + ":" + std::to_string(location.column) + "@"
        + std::to_string(location.offset);
}

// Gives the bytes in chunks that end at the given offsets.
class SplitSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    SplitSource(const std::string& bytes, std::vector<std::size_t> ends) : bytes(bytes), ends(std::move(ends))
    {
        // Closing the list with the input's length makes the last chunk reach the end: for "<a/>"
        // with ends {2}, the chunks are "<a" and "/>".
        this->ends.push_back(bytes.size());
    }
    const char* GetEncoding() override { return nullptr; }
    // Each call copies the bytes from offset up to the next end. Once every end is used, end
    // equals offset, so this call and every later one give an empty chunk. The buffer must hold
    // the largest chunk, which is at most the whole document.
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        const std::size_t end = next < ends.size() ? ends[next++] : offset;
        std::memcpy(buffer.GetData(), bytes.data() + offset, end - offset);
        buffer.SetSize(static_cast<unsigned long>(end - offset));
        offset = end;
    }

private:
    const std::string& bytes;
    std::vector<std::size_t> ends;
    std::size_t next = 0;
    std::size_t offset = 0;
};

// Reads the location while the reader is inside the callback, so each line carries the location at
// which that event was reported.
class Recorder : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit Recorder(Olvex::Reader& reader) : reader(reader) { }

    void StartElement(const char* name) override { Record("start " + std::string(name)); }
    void Attribute(const char* name, const char* value) override { Record("attr " + std::string(name) + "=" + value); }
    void Characters(const char* text) override { Record("text " + std::string(text)); }
    void EndElement(const char* name) override { Record("end " + std::string(name)); }

    Events events;

private:
    void Record(const std::string& event) { events.push_back(event + " " + Format(reader.GetLocation())); }

    Olvex::Reader& reader;
};

// Members are built in the order written and destroyed in reverse, so the Initializer exists
// before the reader is created and lasts until after the reader and the factory are released.
struct DeclaredEncodingFixture : ::testing::Test {
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    QelBase::SmartPtrI<OlvexTest::ToyDecoderFactory> decoders{new OlvexTest::ToyDecoderFactory};

    DeclaredEncodingFixture()
    {
        // The factory supplies the x-toy decoder. Keeping whitespace makes text such as the "\r\n"
        // below appear in the events.
        reader->ApplyDeclaredEncoding(true);
        reader->SetDecoderFactory(decoders.Get());
        reader->SkipIgnorableWhitespace(false);
    }

    // The events with their locations, then "error <message> <location>" or
    // "end <location>".
    Events Run(const std::function<void()>& parse)
    {
        QelBase::SmartPtrI<Recorder> recorder(new Recorder(*reader));
        reader->SetEventHandler(recorder.Get());
        try {
            parse();
            recorder->events.push_back("end " + Format(reader->GetLocation()));
        } catch (const QelBase::Message& error) {
            // Each wide character is cast to char, which keeps ASCII messages intact, as all the
            // expected ones are.
            std::string message;
            for (const wchar_t* p = error.GetMessage(); *p; ++p)
                message += static_cast<char>(*p);
            recorder->events.push_back("error " + message + " " + Format(reader->GetLocation()));
        }
        reader->SetEventHandler(nullptr);
        return recorder->events;
    }

    // Whole, split in two at every byte, byte by byte, and from memory, a
    // file and a descriptor.
    void ExpectEverywhere(const std::string& document, const Events& expected)
    {
        std::vector<std::size_t> everyByte;
        for (std::size_t split = 1; split < document.size(); ++split)
            everyByte.push_back(split);
        // The empty list means one whole chunk and everyByte means one byte per chunk; each single
        // split then adds a two-chunk run, so a 4-byte document is parsed five times here.
        std::vector<std::vector<std::size_t>> chunkings{{}, everyByte};
        for (std::size_t split : everyByte)
            chunkings.push_back({split});
        for (const std::vector<std::size_t>& ends : chunkings) {
            QelBase::SmartPtrI<SplitSource> source(new SplitSource(document, ends));
            // ASSERT stops at the first chunking that differs; the message gives its chunk count
            // and its first split.
            ASSERT_EQ(Run([&] { reader->Parse(*source); }), expected)
                << document << " in " << ends.size() + 1 << " chunks, the first of " << (ends.empty() ? 0 : ends[0]);
        }
        QelBase::SmartPtrI<Olvex::Source> memory = Olvex::CreateMemorySource(document.data(), document.size());
        EXPECT_EQ(Run([&] { reader->Parse(*memory); }), expected) << "memory: " << document;

        OlvexTest::TemporaryFolder folder("olvex-declared");
        const std::string path = folder.Path("in.xml");
        std::ofstream(path, std::ios::binary) << document;
        const std::wstring widePath(path.begin(), path.end());
        QelBase::SmartPtrI<Olvex::Source> file = Olvex::CreateFileSource(widePath.c_str());
        EXPECT_EQ(Run([&] { reader->Parse(*file); }), expected) << "file: " << document;

        int ends[2];
        // The whole document is written before any read, so it must fit in the pipe's buffer.
        // Closing the write end then lets the reader reach the end of input.
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], document.data(), document.size()), static_cast<ssize_t>(document.size()));
        ::close(ends[1]);
        {
            // The inner scope releases the descriptor source before its read end is closed.
            QelBase::SmartPtrI<Olvex::Source> descriptor = Olvex::CreateDescriptorSource(ends[0]);
            EXPECT_EQ(Run([&] { reader->Parse(*descriptor); }), expected) << "descriptor: " << document;
        }
        ::close(ends[0]);
    }
};

// A 40-byte declaration; after it, one byte is one character.
TEST_F(DeclaredEncodingFixture, SingleByteLocationsCountOneByteACharacter)
{
    const std::string declaration = "<?xml version='1.0' encoding='latin1'?>\n";
    // The tag "<é b='é'>" takes bytes 40 to 48, so the text starts at 2:10@49. Its four bytes
    // "éé\r\n" end the line, which puts <c/> at 3:1@53, </é> at 3:5@57 and the end at 3:9@61.
    ExpectEverywhere(declaration + "<\xE9 b='\xE9'>\xE9\xE9\r\n<c/></\xE9>",
                     {"start \xC3\xA9 2:1@40", "attr b=\xC3\xA9 2:1@40", "text \xC3\xA9\xC3\xA9\r\n 2:10@49",
                      "start c 3:1@53", "end c 3:1@53", "end \xC3\xA9 3:5@57", "end 3:9@61"});
}

TEST_F(DeclaredEncodingFixture, AnUndefinedByteIsRefusedWhereItIs)
{
    const std::string declaration = "<?xml version='1.0' encoding='us-ascii'?>\n";
    ExpectEverywhere(declaration + "<a>\n b\xE9</a>",
                     {"start a 2:1@42", "error Invalid byte for the declared encoding. 3:3@48"});
}

TEST_F(DeclaredEncodingFixture, AnUnsupportedEncodingIsRefusedAtTheDeclaration)
{
    ExpectEverywhere("<?xml version='1.0' encoding='x-nothing'?><a/>",
                     {"error Unsupported encoding 'x-nothing'. 1:1@0"});
}

// A character of the toy encoding is two bytes, four after a shift
// sequence; a 39-byte declaration.
TEST_F(DeclaredEncodingFixture, LocationsAfterACallersMultiByteCharacterCountInputBytes)
{
    const std::string declaration = "<?xml version='1.0' encoding='x-toy'?>\n";
    ExpectEverywhere(declaration + "<a>\x80\x2D<b/>~~\x80\x2D\n\x80\x2D<c/></a>",
                     {"start a 2:1@39", "text \xE4\xB8\xAD 2:4@42", "start b 2:5@44", "end b 2:5@44",
                      "text \xE4\xB8\xAD\n\xE4\xB8\xAD 2:9@48", "start c 3:2@55", "end c 3:2@55", "end a 3:6@59",
                      "end 3:10@63"});
    reader->NormalizeLineEnds(true);
    ExpectEverywhere(declaration + "<a>\x80\x2D\r\n\x80\x2D<b/></a>",
                     {"start a 2:1@39", "text \xE4\xB8\xAD\n\xE4\xB8\xAD 2:4@42", "start b 3:2@48", "end b 3:2@48",
                      "end a 3:6@52", "end 3:10@56"});
    // The refused \xC0 follows the two-byte character at offset 42, so it is at offset 44, column
    // 5.
    ExpectEverywhere(declaration + "<a>\x80\x2D\xC0</a>",
                     {"start a 2:1@39", "error Invalid byte for the declared encoding. 2:5@44"});
}

// Bytes held while a declaration may still be coming are parsed at the end
// of the input, whole or in chunks alike.
TEST_F(DeclaredEncodingFixture, AnInputThatEndsInADeclarationFailsWhereItEnds)
{
    // Each error points just past the last byte: 19 bytes give 1:20@19, and four give 1:5@4.
    ExpectEverywhere("<?xml version='1.0'", {"error Malformed XML. 1:20@19"});
    ExpectEverywhere("<?xm", {"error Malformed XML. 1:5@4"});
    reader->RequireWellFormedness(true);
    ExpectEverywhere("<?xml \x01", {"error Invalid character. 1:7@6"});
}

// Strings stay UTF-8 and UTF-32: the declaration is only compared, and only
// strictly.
TEST_F(DeclaredEncodingFixture, StringsAreReadAsUTF8AndUTF32)
{
    const char* document = "<?xml version='1.0' encoding='latin1'?><a>\xC3\xA9</a>";
    // A string is UTF-8 whatever its declaration says, so C3 A9 stays é. The 39-byte declaration
    // puts <a> at 1:40@39, and é adds one column but two bytes, taking </a> to 1:44@44.
    EXPECT_EQ(Run([&] { reader->Parse(document); }),
              (Events{"start a 1:40@39", "text \xC3\xA9 1:43@42", "end a 1:44@44", "end 1:48@48"}));
    // Offsets in a wide string count four bytes per character: the 39 characters before <a> give
    // offset 156, and the 47 before the end give 188.
    EXPECT_EQ(Run([&] { reader->Parse(L"<?xml version='1.0' encoding='latin1'?><a>\u00E9</a>"); }),
              (Events{"start a 1:40@156", "text \xC3\xA9 1:43@168", "end a 1:44@172", "end 1:48@188"}));
    reader->RequireWellFormedness(true);
    // Leniently, the latin1 name was passed over above; strictly, the same document fails before
    // its first event.
    EXPECT_EQ(Run([&] { reader->Parse(document); }), (Events{"error Unsupported encoding. 1:1@0"}));
}

} // namespace
