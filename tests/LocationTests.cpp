#include "Olvex/Olvex.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// How one document is handed to the reader: in an encoding (null: detected
// from the bytes) and cut into chunks at the given offsets.
struct Feeding {
    const char* encoding;
    int unitSize; // 1 for UTF-8
    bool bigEndian;
};

const Feeding sFeedings[] = {
    {"UTF-8", 1, false},    {nullptr, 1, false},   {"UTF-16LE", 2, false}, {"UTF-16BE", 2, true},
    {"UTF-32LE", 4, false}, {"UTF-32BE", 4, true}, {nullptr, 2, false},    {nullptr, 4, true},
};

std::u32string Decode(const std::string& utf8)
{
    std::u32string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t c = lead & (0x7Fu >> extra);
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        text += c;
        i += 1 + extra;
    }
    return text;
}

std::string EncodeUnit(char32_t unit, const Feeding& feeding)
{
    std::string bytes;
    for (int i = 0; i < feeding.unitSize; ++i)
        bytes += static_cast<char>(unit >> (8 * (feeding.bigEndian ? feeding.unitSize - 1 - i : i)));
    return bytes;
}

// The document in the feeding's encoding, and for every character boundary
// the UTF-8 offset that an offset in the encoded bytes stands for, so that
// one table of expected UTF-8 offsets serves every encoding.
struct Encoded {
    std::string bytes;
    std::map<unsigned long long, unsigned long long> utf8Offsets;
};

Encoded Encode(const std::string& utf8, const Feeding& feeding)
{
    if (feeding.unitSize == 1) {
        Encoded encoded{utf8, {}};
        for (std::size_t i = 0; i <= utf8.size(); ++i)
            encoded.utf8Offsets[i] = i;
        return encoded;
    }
    Encoded encoded;
    std::size_t utf8Offset = 0;
    for (char32_t c : Decode(utf8)) {
        encoded.utf8Offsets[encoded.bytes.size()] = utf8Offset;
        utf8Offset += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (feeding.unitSize == 2 && c > 0xFFFF) {
            encoded.bytes += EncodeUnit(0xD800 + ((c - 0x10000) >> 10), feeding);
            encoded.bytes += EncodeUnit(0xDC00 + ((c - 0x10000) & 0x3FF), feeding);
        } else {
            encoded.bytes += EncodeUnit(c, feeding);
        }
    }
    encoded.utf8Offsets[encoded.bytes.size()] = utf8Offset;
    return encoded;
}

// "line:column@offset", the offset translated back to UTF-8.
std::string Format(const Olvex::Location& location, const Encoded& encoded)
{
    const auto found = encoded.utf8Offsets.find(location.offset);
    return std::to_string(location.line) + ":" + std::to_string(location.column) + "@"
        + (found == encoded.utf8Offsets.end() ? "?" + std::to_string(location.offset) : std::to_string(found->second));
}

class SplitSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    SplitSource(const std::string& bytes, const char* encoding, std::vector<std::size_t> ends)
        : bytes(bytes), encoding(encoding), ends(std::move(ends))
    {
        this->ends.push_back(bytes.size());
    }
    const char* GetEncoding() override { return encoding; }
    // A chunk larger than the buffer goes out in as many reads as it takes.
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        if (next < ends.size() && offset == ends[next])
            ++next;
        const std::size_t end = next < ends.size() ? std::min(ends[next], offset + buffer.GetCapacity()) : offset;
        std::memcpy(buffer.GetData(), bytes.data() + offset, end - offset);
        buffer.SetSize(static_cast<unsigned long>(end - offset));
        offset = end;
    }

private:
    const std::string& bytes;
    const char* encoding;
    std::vector<std::size_t> ends;
    std::size_t next = 0;
    std::size_t offset = 0;
};

// Records each event with the reader's location during the call.
class LocatingRecorder : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    LocatingRecorder(Olvex::Reader& reader, const Encoded& encoded) : reader(reader), encoded(encoded) { }

    void StartElement(const char* name) override { Record("start " + std::string(name)); }
    void Attribute(const char* name, const char* value) override { Record("attr " + std::string(name) + "=" + value); }
    void Characters(const char* text) override { Record("text " + std::string(text)); }
    void Comment(const char* text) override { Record("comment " + std::string(text)); }
    void EndElement(const char* name) override { Record("end " + std::string(name)); }

    Events events;

private:
    void Record(const std::string& event) { events.push_back(event + " " + Format(reader.GetLocation(), encoded)); }

    Olvex::Reader& reader;
    const Encoded& encoded;
};

struct LocationFixture : ::testing::Test {
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();

    // The events with their locations, then "error <message> <location>" if
    // the parse throws, else "end <location>".
    Events Run(const Encoded& encoded, const std::function<void()>& parse)
    {
        QelBase::SmartPtrI<LocatingRecorder> recorder(new LocatingRecorder(*reader, encoded));
        reader->SetEventHandler(recorder.Get());
        try {
            parse();
            recorder->events.push_back("end " + Format(reader->GetLocation(), encoded));
        } catch (const QelBase::Message& error) {
            std::string message;
            for (const wchar_t* p = error.GetMessage(); *p; ++p)
                message += static_cast<char>(*p);
            recorder->events.push_back("error " + message + " " + Format(reader->GetLocation(), encoded));
        }
        reader->SetEventHandler(nullptr);
        return recorder->events;
    }

    // The last line that Run gives for a UTF-8 string.
    std::string LastOfString(const char* document)
    {
        return Run(Encode(document, sFeedings[0]), [&] { reader->Parse(document); }).back();
    }

    // Every feeding, whole and split in two at every byte and byte by byte,
    // must give the expected events; UTF-8 also as a string. A document
    // that is not well-formed UTF-8 goes in UTF-8 only.
    void ExpectEverywhere(const std::string& document, const Events& expected, bool inUTF8Only = false)
    {
        const Encoded asString = Encode(document, sFeedings[0]);
        ASSERT_EQ(Run(asString, [&] { reader->Parse(document.c_str()); }), expected) << document;
        for (const Feeding& feeding : sFeedings) {
            if (inUTF8Only && feeding.unitSize != 1)
                continue;
            const Encoded encoded = Encode(document, feeding);
            const std::string what = std::string(feeding.encoding ? feeding.encoding : "detected") + " "
                + std::to_string(feeding.unitSize) + ": " + document;
            std::vector<std::size_t> everyByte;
            for (std::size_t split = 1; split < encoded.bytes.size(); ++split)
                everyByte.push_back(split);
            std::vector<std::vector<std::size_t>> chunkings{{}, everyByte};
            for (std::size_t split : everyByte)
                chunkings.push_back({split});
            for (const std::vector<std::size_t>& ends : chunkings) {
                QelBase::SmartPtrI<SplitSource> source(new SplitSource(encoded.bytes, feeding.encoding, ends));
                ASSERT_EQ(Run(encoded, [&] { reader->Parse(*source); }), expected)
                    << what << " in " << ends.size() + 1 << " chunks, the first of " << (ends.empty() ? 0 : ends[0]);
            }
        }
    }
};

TEST_F(LocationFixture, EventsAreLocatedWhereTheyStartWhateverTheEncodingAndChunking)
{
    // Lines end in LF, CR LF and CR; "é" is one character of two bytes.
    ExpectEverywhere("<r a='1'>\n <e/>\r\n\xC3\xA9&amp;t\r<![CDATA[x]]>\n<!--c--></r>",
                     {"start r 1:1@0", "attr a=1 1:1@0", "start e 2:2@11", "end e 2:2@11",
                      "text \r\n\xC3\xA9&t\r 2:6@15", "text x 4:1@26", "comment c 5:1@40", "end r 5:9@48",
                      "end 5:13@52"});
    // Text that begins with a reference starts at its "&"; a character beyond
    // U+FFFF is one column, four bytes in UTF-8 and in UTF-16, and a new line
    // at a CR that a chunk boundary may separate from its LF.
    ExpectEverywhere("<a k='&lt;'>&lt;x\xF0\x9F\x98\x80y</a>\r\n<!--z-->",
                     {"start a 1:1@0", "attr k=< 1:1@0", "text <x\xF0\x9F\x98\x80y 1:13@12", "end a 1:20@22",
                      "comment z 2:1@28", "end 2:9@36"});
}

// The LF a CR LF pair drops still counts in the offsets, and a CR alone
// still ends a line.
TEST_F(LocationFixture, NormalizedLineEndsKeepTheLocationsOfTheInput)
{
    reader->NormalizeLineEnds(true);
    ExpectEverywhere("<r a='1'>\n <e/>\r\n\xC3\xA9&amp;t\r<![CDATA[x]]>\n<!--c--></r>",
                     {"start r 1:1@0", "attr a=1 1:1@0", "start e 2:2@11", "end e 2:2@11",
                      "text \n\xC3\xA9&t\n 2:6@15", "text x 4:1@26", "comment c 5:1@40", "end r 5:9@48",
                      "end 5:13@52"});
    ExpectEverywhere("<a>\r\n\r\r\n<b/>\r\n</a>x",
                     {"start a 1:1@0", "start b 4:1@8", "end b 4:1@8", "end a 5:1@14", "error Invalid character. 5:5@18"});
}

TEST_F(LocationFixture, ErrorsAreLocatedWhereTheyAreFound)
{
    const struct {
        const char* document;
        const char* expected;
    } cases[] = {
        {"<r>\n  </x>", "error Closing tag does not match the opening tag. 2:3@6"},
        {"</r>", "error Mismatched closing tag. 1:1@0"},
        {"<r>\n <a x=1/>", "error Invalid character. 2:7@10"},
        {"<r a='1' / >", "error Invalid character. 1:11@10"},
        {"<r a='<'/>", "error Invalid character. 1:7@6"},
        {"   x", "error Invalid character. 1:4@3"},
        {"<r>\xC3\xA9&bogus;</r>", "error Undefined entity reference. 1:5@5"},
        {"<r>\n&#xZZ;</r>", "error Invalid hexadecimal number 'ZZ'. 2:1@4"},
        {"<r/>\n<s/>", "error Only one document element allowed. 2:1@5"},
        {"<!DOCTYPE r>", "error DTD is not supported. 1:1@0"},
        {"<r>\n<!-- a -- b -->", "error Invalid character sequence '--' in a comment. 2:8@11"},
        // An input that ends too early fails at its end.
        {"<r>\n  x", "error Malformed XML. 2:4@7"},
        {"<r>\xC3\xA9</r", "error Malformed XML. 1:8@8"},
    };
    for (const auto& c : cases) {
        const std::string document = c.document;
        const std::string message = c.expected;
        // The events before the error are the same at every split: take them
        // from the whole string, and check the error's location everywhere.
        Events expected = Run(Encode(document, sFeedings[0]), [&] { reader->Parse(document.c_str()); });
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected.back(), message) << document;
        expected.back() = message;
        ExpectEverywhere(document, expected);
    }
}

// Long lines, long runs without a line end and every kind of line end, over
// many chunks: each element is where a character-by-character count puts it.
TEST_F(LocationFixture, LongDocumentsAreCountedExactly)
{
    const char* const pieces[]
        = {"plain words ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC ", "\xF0\x9F\x98\x80 ", "\n", "\r", "\r\n", "\n\r"};
    std::string document = "<r>";
    for (unsigned i = 0; i < 400; ++i) {
        document += "<e/>";
        const unsigned repeat = i % 50 == 7 ? 3000 : 1 + i % 13;
        for (unsigned k = 0; k < repeat; ++k)
            document += pieces[(i * 7 + k * (i % 5 + 1)) % 8];
    }
    document += "</r>";

    Events expected{"start r 1:1@0"};
    unsigned long long line = 1, column = 1;
    for (std::size_t i = 0; i < document.size(); ++i) {
        if (document.compare(i, 4, "<e/>") == 0) {
            const std::string at = std::to_string(line) + ":" + std::to_string(column) + "@" + std::to_string(i);
            expected.push_back("start e " + at);
            expected.push_back("end e " + at);
        }
        const char c = document[i];
        if (c == '\n' && i > 0 && document[i - 1] == '\r') {
            column = 1;
        } else if (c == '\n' || c == '\r') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }

    for (const Feeding& feeding : sFeedings) {
        const Encoded encoded = Encode(document, feeding);
        for (std::size_t chunkSize : {7, 4093, 100000}) {
            std::vector<std::size_t> ends;
            for (std::size_t end = chunkSize; end < encoded.bytes.size(); end += chunkSize)
                ends.push_back(end);
            QelBase::SmartPtrI<SplitSource> source(new SplitSource(encoded.bytes, feeding.encoding, ends));
            Events events = Run(encoded, [&] { reader->Parse(*source); });
            events.erase(std::remove_if(events.begin(), events.end(),
                                        [](const std::string& event) { return event.compare(0, 5, "text ") == 0; }),
                         events.end());
            ASSERT_EQ(events.size(), expected.size() + 2);
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(events[i], expected[i]) << feeding.unitSize << " in chunks of " << chunkSize;
        }
    }
}

// A run of text cut by a chunk boundary takes the rest of its bytes straight
// from the next chunk: whole (one chunk), at every split and byte by byte,
// and in every encoding (which go the usual way), each run and error is where
// and what it is when read whole, with the options that read runs that way.
TEST_F(LocationFixture, RunsThatGoOnOverChunksKeepTheirEventsAndLocations)
{
    const std::string run = "ab \xC3\xA9\r\ncd\r\xE2\x82\xAC e\n\rf";
    ExpectEverywhere("<r>" + run + "<e/>" + run + "&amp;" + run + "</r>",
                     {"start r 1:1@0", "text " + run + " 1:4@3", "start e 5:2@21", "end e 5:2@21",
                      "text " + run + "&" + run + " 5:6@25", "end r 13:2@66", "end 13:6@70"});
    // Runs long enough to be taken from the chunk that ends them, as
    // everything is located when the document is read whole.
    std::string longRun;
    for (int i = 0; i < 17; ++i)
        longRun += run;
    const std::string document = "<r>" + longRun + "<e/>" + longRun + "&amp;" + longRun + "</r>";
    const Events whole = Run(Encode(document, sFeedings[0]), [&] { reader->Parse(document.c_str()); });
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole[2], "start e 69:2@309");
    ExpectEverywhere(document, whole);
    // Read strictly, a long run is checked before it is taken: its characters
    // cut by a chunk's end, and every fault after a long run (malformed
    // UTF-8, one cut short, a control, a noncharacter, "]]>", the input's
    // end in a sequence), come out as when the document is read whole.
    reader->RequireWellFormedness(true);
    ExpectEverywhere(document, whole);
    for (const char* fault : {"\xFF", "\xE2\x82x", "\x01", "\xEF\xBF\xBE", "]]>", "]]x"}) {
        const std::string faulty = "<r>" + longRun + fault + longRun + "</r>";
        const Events expected = Run(Encode(faulty, sFeedings[0]), [&] { reader->Parse(faulty.c_str()); });
        ASSERT_GE(expected.size(), 2u);
        ExpectEverywhere(faulty, expected, true);
    }
    const std::string cut = "<r>" + longRun + "\xF0\x9F\x98";
    ExpectEverywhere(cut, Run(Encode(cut, sFeedings[0]), [&] { reader->Parse(cut.c_str()); }), true);
    reader->RequireWellFormedness(false);
    // Whitespace before markup is skipped, or kept when asked for.
    ExpectEverywhere("<r>\n \r\n <e/>x\n</r>", {"start r 1:1@0", "start e 3:2@8", "end e 3:2@8", "text x\n 3:6@12",
                                                  "end r 4:1@14", "end 4:5@18"});
    reader->SkipIgnorableWhitespace(false);
    ExpectEverywhere("<r>\n \r\n <e/></r>", {"start r 1:1@0", "text \n \r\n  1:4@3", "start e 3:2@8", "end e 3:2@8",
                                              "end r 3:6@12", "end 3:10@16"});
    // A run the input leaves open fails at the input's end.
    ExpectEverywhere("<r>\nab \xC3\xA9", {"start r 1:1@0", "error Malformed XML. 2:5@9"});
    // In pieces; and a run longer than the limit fails at its start.
    reader->SetTextPieceSize(4);
    ExpectEverywhere("<r>\nab\xC3\xA9" "cdefg\xE2\x82\xAC</r>",
                     {"start r 1:1@0", "text \nab 1:4@3", "text \xC3\xA9" "cd 1:4@3", "text efg 1:4@3",
                      "text \xE2\x82\xAC 1:4@3", "end r 2:10@16", "end 2:14@20"});
    reader->SetTextPieceSize(0);
    reader->SetMaximumTokenSize(6);
    ExpectEverywhere("<r>\nabcdefgh</r>", {"start r 1:1@0", "error Token is longer than the maximum size. 1:4@3"});
}

// A memory source hands the reader its bytes where they lie, in the chunks a
// buffer would take: whatever straddles the end of a chunk, the events, errors
// and locations are those of a source that copies the same chunks.
TEST_F(LocationFixture, MemorySourceReadsLikeASourceThatCopies)
{
    constexpr std::size_t chunk = 64000;
    for (const char* tail : {"\xE2\x82\xAC\r\n<e a='v'/>&amp;t\r\n</r>", "\xE2\x82\xAC\r\n<e a='v'/>&amp;t\r\n</q>"}) {
        for (std::size_t shift = 0; shift < 16; ++shift) {
            const std::string document = "<r>\n" + std::string(chunk - 4 - shift, 'x') + tail;
            const Encoded encoded = Encode(document, sFeedings[0]);
            QelBase::SmartPtrI<SplitSource> copying(new SplitSource(encoded.bytes, "UTF-8", {chunk}));
            const Events expected = Run(encoded, [&] { reader->Parse(*copying); });
            ASSERT_GE(expected.size(), 4u);
            QelBase::SmartPtrI<Olvex::Source> memory = Olvex::CreateMemorySource(document.data(), document.size());
            EXPECT_EQ(Run(encoded, [&] { reader->Parse(*memory); }), expected) << tail << " shifted by " << shift;
        }
    }
}

TEST_F(LocationFixture, StrictErrorsAreLocatedAtTheirFault)
{
    reader->RequireWellFormedness(true);
    const struct {
        const char* document;
        const char* expected;
    } cases[] = {
        {"<r>\n <1a/>", "error Invalid name. 2:3@6"},
        {"<r a='1'\n   a='2'/>", "error Duplicate attribute. 2:4@12"},
        {"<r a='1'b='2'/>", "error Invalid character. 1:9@8"},
        {"<r>\nab]]>", "error Invalid character sequence ']]>' in text. 2:3@6"},
        {"<r>\xC3\xA9\n\xC3\xA9\xFF</r>", "error Invalid UTF-8 sequence. 2:2@8"},
        {"<r>\n\x01</r>", "error Invalid character. 2:1@4"},
        {"<r>&#0;</r>", "error Invalid character reference. 1:4@3"},
        {"\n<?xml version='1.0'?><r/>", "error Invalid XML declaration. 2:1@1"},
        {"<r/>\n", "end 2:1@5"},
        {"<!--c-->\n", "error No document element. 2:1@9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastOfString(c.document), c.expected) << c.document;
}

// A start tag that has arrived whole is read at once, strictly with its
// checks on the way; cut anywhere, it goes through the states of tags. Both
// must give the same events and the same error at the same place, which
// reading byte by byte (always the states) shows. Each tag has text after it
// so that its attributes lie in 16-byte steps, and each fault comes at the
// first, a middle and the last attribute.
TEST_F(LocationFixture, StrictStartTagsReadAtOnceAgreeWithTheStatesWhereverTheyAreCut)
{
    reader->RequireWellFormedness(true);
    const char* const tags[] = {
        "<a b='1' c=\"2\"/>",
        "<a x:y-z.0_='1' _A='2' Zz9='3'>",
        "<a\tb='1'\nc='2'\r\nd='3'/>",
        "<a b = '1'  c= '2' d ='3' />",
        "<a b='&amp;&lt;' c='x&#x41;y' d='&#65;'>",
        "<a abcdefghijklmn='1' abcdefghijklmno='2' abcdefghijklmnopqrstu='3'/>",
        "<a b='1' c='2' d='3' e='4' f='5' g='6' h='7' i='8' j='9' k='' l='' m='' n='' o='' p='' q='' r=''/>",
        "<a b='1' B='2' bb='3' b_='4' b.='5'/>",
        "<a b\xC3\xA9='1' \xC3\xA9='2'/>",
        // Whitespace missing between attributes.
        "<a b='1'c='2'/>",
        "<a b='1' c='2'd='3' e='4'/>",
        "<a b='1' c='2' d='3'e='4'/>",
        "<a b=\"1\"c=\"2\"/>",
        // Repeated names, short and long.
        "<a b='1' b='2'/>",
        "<a b='1' c='2' d='3' c='4' e='5'/>",
        "<a b='1' c='2' d='3' e='4' e='5'/>",
        "<a abcdefghijklmn='1' x='2' abcdefghijklmn='3'/>",
        "<a abcdefghijklmnopq='1' x='2' abcdefghijklmnopq='3'/>",
        "<a b\xC3\xA9='1' b\xC3\xA9='2'/>",
        // Names.
        "<a 1b='1'/>",
        "<a b='1' -c='2'/>",
        "<a b='1' c='2' .d='3'/>",
        "<a b='1' c\xC3\x97='2'/>",
        "<a b='1' c!='2'/>",
        "<1a b='1'/>",
        // Values and the end of the tag.
        "<a b='1' c='<'/>",
        "<a b='1' c='2' / >",
        "<a b='1' c='2'/ >",
        "<a b='1' c=2/>",
        "<a b='1' c='\x01'/>",
    };
    for (const char* tag : tags) {
        const std::string document = std::string("<r>") + tag + "text enough for one more step</a></r>";
        const Encoded encoded = Encode(document, sFeedings[0]);
        std::vector<std::size_t> everyByte;
        for (std::size_t split = 1; split < encoded.bytes.size(); ++split)
            everyByte.push_back(split);
        QelBase::SmartPtrI<SplitSource> source(new SplitSource(encoded.bytes, sFeedings[0].encoding, everyByte));
        const Events byStates = Run(encoded, [&] { reader->Parse(*source); });
        ExpectEverywhere(document, byStates);
    }
}

// With a maximum token size, a start tag longer than it is left to the
// states, which refuse only a token that is longer.
TEST_F(LocationFixture, TagsLongerThanTheMaximumTokenSizeAreReadByTheStates)
{
    reader->SetMaximumTokenSize(8);
    for (const bool strict : {false, true}) {
        reader->RequireWellFormedness(strict);
        ExpectEverywhere("<r a='1' b='2' c='3'>x</r>",
                         {"start r 1:1@0", "attr a=1 1:1@0", "attr b=2 1:1@0", "attr c=3 1:1@0", "text x 1:22@21",
                          "end r 1:23@22", "end 1:27@26"});
        ExpectEverywhere("<r a='1' bcdefghij='2'/>", {"start r 1:1@0", "attr a=1 1:1@0",
                                                      "error Token is longer than the maximum size. 1:10@9"});
    }
}

// With namespaces, events are where they are without, and a fault found at
// the end of a tag is located at the name it concerns, in every encoding
// and however the input is cut.
TEST_F(LocationFixture, NamespaceEventsAndErrorsAreLocatedAtTheirTagAndName)
{
    reader->ProcessNamespaces(true);
    ExpectEverywhere("<r xmlns:p='u'\n p:a='1'>\n <p:e/></r>",
                     {"start r 1:1@0", "attr {u}a=1 1:1@0", "start {u}e 3:2@26", "end {u}e 3:2@26", "end r 3:8@32",
                      "end 3:12@36"});
    for (bool strict : {false, true}) {
        reader->RequireWellFormedness(strict);
        ExpectEverywhere("<r>\n <p:e\n a='1'/></r>", {"start r 1:1@0", "error Undeclared namespace prefix. 2:3@6"});
        ExpectEverywhere("<r xmlns:a='u'>\n <e a:-b='1'/></r>",
                         {"start r 1:1@0", "error Invalid qualified name. 2:5@20"});
        ExpectEverywhere("<r xmlns:a='u'>\n <a:9b/></r>", {"start r 1:1@0", "error Invalid qualified name. 2:3@18"});
        ExpectEverywhere("<r>\n <e a='1'\n   q:b='2'\n xmlns:q='u'\n  xmlns:p='u' p:b='3'/></r>",
                         {"start r 1:1@0", "error Duplicate attribute. 5:15@52"});
        ExpectEverywhere("<r>\n<e \xC3\xA9='1' xmlns:p=''/></r>",
                         {"start r 1:1@0", "error Empty namespace name in a prefix declaration. 2:10@14"});
    }
}

TEST_F(LocationFixture, LimitErrorsAreLocatedAtTheTokenThatFailed)
{
    reader->SetMaximumTokenSize(4);
    reader->SetMaximumDepth(2);
    const struct {
        const char* document;
        const char* expected;
    } cases[] = {
        {"<r>\n <abcde/>", "error Token is longer than the maximum size. 2:3@6"},
        {"<r a='12'\n b='12345'/>", "error Token is longer than the maximum size. 2:2@11"},
        {"<r>\n<!--12345--></r>", "error Token is longer than the maximum size. 2:1@4"},
        {"<r>\nab&amp;cd</r>", "error Token is longer than the maximum size. 1:4@3"},
        {"<r><s>\n <t/></s></r>", "error Element is nested deeper than the maximum depth. 2:2@8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastOfString(c.document), c.expected) << c.document;
    // In pieces, a run of text has no limit; each piece is at most the size.
    reader->SetTextPieceSize(3);
    const Encoded encoded = Encode("<r>abcdefg</r>", sFeedings[0]);
    EXPECT_EQ(
        Run(encoded, [&] { reader->Parse("<r>abcdefg</r>"); }),
        (Events{"start r 1:1@0", "text abc 1:4@3", "text def 1:4@3", "text g 1:4@3", "end r 1:11@10", "end 1:15@14"}));
}

TEST_F(LocationFixture, BeforeAnyParseTheLocationIsZeroAndEachParseStartsAfresh)
{
    const Olvex::Location before = reader->GetLocation();
    EXPECT_EQ(before.line, 0u);
    EXPECT_EQ(before.column, 0u);
    EXPECT_EQ(before.offset, 0u);
    const Encoded encoded = Encode("<r>\n\n</x>", sFeedings[0]);
    EXPECT_EQ(Run(encoded, [&] { reader->Parse("<r>\n\n</x>"); }).back(),
              "error Closing tag does not match the opening tag. 3:1@5");
    EXPECT_EQ(Run(encoded, [&] { reader->Parse("<a/>"); }), (Events{"start a 1:1@0", "end a 1:1@0", "end 1:5@4"}));
}

TEST_F(LocationFixture, WideStringOffsetsCountWideCharacters)
{
    reader->Parse(L"<r>\n <e/>\x20AC</r>");
    const Olvex::Location end = reader->GetLocation();
    EXPECT_EQ(end.line, 2u);
    EXPECT_EQ(end.column, 11u);
    EXPECT_EQ(end.offset, 14 * sizeof(wchar_t));
}

TEST_F(LocationFixture, ThrowingHandlerLeavesTheLocationOfItsEvent)
{
    class Thrower : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
    public:
        void StartElement(const char* name) override
        {
            if (std::strcmp(name, "boom") == 0)
                throw std::runtime_error("handler failed");
        }
    };
    QelBase::SmartPtrI<Thrower> thrower(new Thrower);
    reader->SetEventHandler(thrower.Get());
    EXPECT_THROW(reader->Parse("<r>\n  <ok/>\n  <boom/>\n</r>"), std::runtime_error);
    const Olvex::Location location = reader->GetLocation();
    EXPECT_EQ(location.line, 3u);
    EXPECT_EQ(location.column, 3u);
    EXPECT_EQ(location.offset, 14u);
}

TEST_F(LocationFixture, ThrowingSourceLeavesTheEndOfTheInputRead)
{
    class FailingSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
    public:
        const char* GetEncoding() override { return "UTF-16LE"; }
        void ReadBytes(QelDataType::Binary& buffer) override
        {
            if (reads++ > 0)
                throw std::runtime_error("read failed");
            // "<r>\n<x" and the first byte of the next unit.
            const char bytes[] = "<\0r\0>\0\n\0<\0x\0y";
            std::memcpy(buffer.GetData(), bytes, 13);
            buffer.SetSize(13);
        }
        int reads = 0;
    };
    QelBase::SmartPtrI<FailingSource> source(new FailingSource);
    EXPECT_THROW(reader->Parse(*source), std::runtime_error);
    const Olvex::Location location = reader->GetLocation();
    EXPECT_EQ(location.line, 2u);
    EXPECT_EQ(location.column, 3u);
    EXPECT_EQ(location.offset, 13u) << "the odd byte that was read counts";
}

TEST_F(LocationFixture, HandlerThatTookOverAnElementSeesLocationsToo)
{
    const Encoded encoded = Encode("<r>\n<e><i/></e></r>", sFeedings[0]);
    QelBase::SmartPtrI<LocatingRecorder> inner(new LocatingRecorder(*reader, encoded));
    class Delegator : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
    public:
        Delegator(Olvex::UTF8Reader& reader, Olvex::UTF8EventHandler& inner) : reader(reader), inner(inner) { }
        void StartElement(const char* name) override
        {
            if (std::strcmp(name, "e") == 0)
                reader.SetEventHandler(&inner);
        }
        Olvex::UTF8Reader& reader;
        Olvex::UTF8EventHandler& inner;
    };
    QelBase::SmartPtrI<Delegator> outer(new Delegator(*reader, *inner));
    reader->SetEventHandler(outer.Get());
    reader->Parse("<r>\n<e><i/></e></r>");
    EXPECT_EQ(inner->events, (Events{"start i 2:4@7", "end i 2:4@7"}));
}

struct FileLocationFixture : LocationFixture, OlvexTest::TemporaryFolder {
    FileLocationFixture() : TemporaryFolder("olvex-location") { }
};

TEST_F(FileLocationFixture, FileOffsetsCountTheSkippedByteOrderMark)
{
    const struct {
        std::string bytes;
        unsigned long long offset;
    } cases[] = {
        {"\xEF\xBB\xBF<r>\n<x/></r>", 7},
        {std::string("\xFF\xFE<\0r\0>\0\n\0<\0x\0/\0>\0<\0/\0r\0>\0", 26), 10},
        {std::string(
             "\0\0\xFE\xFF\0\0\0<\0\0\0r\0\0\0>\0\0\0\n\0\0\0<\0\0\0x\0\0\0/\0\0\0>\0\0\0<\0\0\0/\0\0\0r\0\0\0>", 52),
         20},
    };
    for (const auto& c : cases) {
        const std::wstring path = WidePath("marked.xml");
        {
            std::FILE* file = std::fopen(Path("marked.xml").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
            std::fclose(file);
        }
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(path.c_str());
        class Probe : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
        public:
            explicit Probe(Olvex::Reader& reader) : reader(reader) { }
            void StartElement(const char* name) override
            {
                if (std::strcmp(name, "x") == 0)
                    found = reader.GetLocation();
            }
            Olvex::Reader& reader;
            Olvex::Location found{};
        };
        QelBase::SmartPtrI<Probe> probe(new Probe(*reader));
        reader->SetEventHandler(probe.Get());
        reader->Parse(*source);
        EXPECT_EQ(probe->found.line, 2u);
        EXPECT_EQ(probe->found.column, 1u);
        EXPECT_EQ(probe->found.offset, c.offset);
    }
}

// Everything that an entity's expansion reports, and every fault found in
// it, is at the reference's "&"; a fault in the declaration at its "<".
TEST_F(LocationFixture, DocumentTypeEventsAndErrorsAreLocatedAtTheirReferenceOrDeclaration)
{
    reader->AllowDocumentTypeDeclaration(true);
    const std::string subset = "<!DOCTYPE r [\n<!ENTITY e '<a>t</a>'>\n<!ATTLIST r d CDATA 'v'>\n]>\n";
    ExpectEverywhere(subset + "<r>\n x&e;</r>",
                     {"start r 5:1@65", "attr d=v 5:1@65", "text \n x 5:4@68", "start a 6:3@71", "text t 6:3@71",
                      "end a 6:3@71", "end r 6:6@74", "end 6:10@78"});
    // A run that flows into the entity's text, and through a reference in
    // it, starts where it starts in the document.
    const std::string flowing = "<!DOCTYPE r [<!ENTITY t 'tt'><!ENTITY f 'ff&t;<b/>gg'>]>\n";
    ExpectEverywhere(flowing + "<r>\n x&f;\n y</r>",
                     {"start r 2:1@57", "text \n xfftt 2:4@60", "start b 3:3@63", "end b 3:3@63", "text gg\n y 3:3@63",
                      "end r 4:3@69", "end 4:7@73"});
    const struct {
        std::string document;
        const char* expected;
    } cases[] = {
        {"\n<!DOCTYPE r [<!ENTITY e 'x>]><r/>", "error Malformed XML. 2:34@34"},
        {"\n<!DOCTYPE r [<!BOGUS>]><r/>", "error Invalid document type declaration. 2:1@1"},
        {"<r/>\n<!DOCTYPE r>", "error Misplaced document type declaration. 2:1@5"},
        {subset + "<r>\n &f;</r>", "error Undefined entity reference. 6:2@70"},
        {"<!DOCTYPE r [<!ENTITY e '<a>'>]>\n<r>\n&e;</r>", "error Entity replacement text is not balanced. 3:1@37"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastOfString(c.document.c_str()), c.expected) << c.document;
}

} // namespace
