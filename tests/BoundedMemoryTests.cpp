// Documents far larger than anything the parser may hold, generated as they
// are read and fed in the chunks that every reader's entry points give: after
// each chunk, the bytes the parser holds (its own accounting) must stay
// within a bound that text pieces, the maximum token size and the maximum
// depth set, whatever the document's size.
#include "Olvex/PrivateSource/ChunkFeed.h"
#include "Olvex/PrivateSource/XMLParser.h"

#include "Olvex/Encodings.h"
#include "Olvex/Exception.h"
#include "Olvex/UTF8EventHandler.h"
#include "Qel/QelSynch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t sMiB = 1 << 20;
constexpr std::size_t sPieceSize = 65536;
constexpr std::size_t sTokenLimit = sMiB;
// Pieces, chunks and the fixed areas with room to spare (they take under
// 400 KB): a parser that keeps a run whole passes it within a few chunks.
constexpr std::size_t sBound = sMiB;
// A token may reach the limit and a chunk more before it fails, in a string
// that doubled its capacity on the way.
constexpr std::size_t sTokenBound = sBound + 2 * sTokenLimit;

// Counts what reaches it, keeping nothing.
class CountingHandler : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void Characters(const char* text) override { textBytes += std::strlen(text); }
    unsigned long long textBytes = 0;
};

// head, then body over and over until bodyBytes of it, then tail; each in
// UTF-16LE when wide.
class GeneratedDocument {
public:
    GeneratedDocument(std::string head, std::string body, unsigned long long bodyBytes, std::string tail, bool wide)
        : head(Encode(head, wide)), body(Encode(body, wide)),
          bodyBytes(bodyBytes / body.size() * this->body.size()), tail(Encode(tail, wide))
    {
    }

    // The next chunk of at most capacity bytes in chunk; empty at the end.
    std::size_t Next(char* chunk, std::size_t capacity)
    {
        std::size_t filled = 0;
        while (filled < capacity) {
            const std::string* part;
            unsigned long long offset;
            if (at < head.size()) {
                part = &head;
                offset = at;
            } else if (at < head.size() + bodyBytes) {
                part = &body;
                offset = (at - head.size()) % body.size();
            } else if (at < head.size() + bodyBytes + tail.size()) {
                part = &tail;
                offset = at - head.size() - bodyBytes;
            } else {
                break;
            }
            const std::size_t count
                = std::min<std::size_t>(capacity - filled, part->size() - static_cast<std::size_t>(offset));
            std::memcpy(chunk + filled, part->data() + offset, count);
            filled += count;
            at += count;
        }
        return filled;
    }

private:
    // Latin-1 and ASCII only, as the documents here are.
    static std::string Encode(const std::string& text, bool wide)
    {
        if (!wide)
            return text;
        std::string encoded;
        for (const char byte : text) {
            encoded += byte;
            encoded += '\0';
        }
        return encoded;
    }

    std::string head;
    std::string body;
    unsigned long long bodyBytes;
    std::string tail;
    unsigned long long at = 0;
};

const std::string sTooLong = "Token is longer than the maximum size.";

struct Case {
    const char* name;
    std::string head;
    std::string body;
    std::string tail;
    bool wide;
    std::function<void(Olvex::XMLParser&)> configure;
    // Empty for a document read to its end.
    std::string error;
};

// A line of text as long runs of logs or base64 hold, with a line end that
// the normalization changes.
std::string TextLine(const char* extra)
{
    std::string line;
    for (std::size_t i = 0; line.size() < 1000; ++i)
        line += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
    return line + extra + "\r\n";
}

void Pieces(Olvex::XMLParser& parser) { parser.SetTextPieceSize(sPieceSize); }

// Reads the document through the parser, checking what it holds after every
// chunk; returns the error, or an empty string.
std::string ReadBounded(const Case& test, unsigned long long bodyBytes, unsigned long long& textBytes)
{
    QelBase::SmartPtrI<CountingHandler> handler(new CountingHandler);
    Olvex::XMLParser parser(handler.Get(), test.wide ? Olvex::ENCODING_UTF16LE : nullptr, false, false);
    test.configure(parser);
    const std::size_t bound = test.error == sTooLong ? sTokenBound : sBound;
    GeneratedDocument document(test.head, test.body, bodyBytes, test.tail, test.wide);
    std::vector<char> chunk(Olvex::ChunkFeed::sChunkSize);
    std::size_t largest = 0;
    try {
        for (;;) {
            const std::size_t length = document.Next(chunk.data(), chunk.size());
            parser.ParseChunk(chunk.data(), static_cast<unsigned long>(length), length == 0);
            largest = std::max(largest, parser.HeldBytes());
            if (largest > bound) {
                ADD_FAILURE() << test.name << ": the parser holds " << largest << " bytes";
                return "";
            }
            if (length == 0)
                break;
        }
    } catch (const Olvex::Exception& e) {
        textBytes = handler->textBytes;
        return e.what();
    }
    textBytes = handler->textBytes;
    return "";
}

TEST(BoundedMemory, HugeTokensAndRunsHoldNoMoreThanTheLimitsAllow)
{
    const auto withPieces = [](std::function<void(Olvex::XMLParser&)> more) {
        return [more](Olvex::XMLParser& parser) {
            Pieces(parser);
            more(parser);
        };
    };
    const auto none = [](Olvex::XMLParser&) {};
    const auto strict = [](Olvex::XMLParser& parser) { parser.RequireWellFormedness(true); };
    const auto lineEnds = [](Olvex::XMLParser& parser) { parser.NormalizeLineEnds(true); };
    const auto declared = [](Olvex::XMLParser& parser) { parser.ApplyDeclaredEncoding(true, nullptr); };
    const auto tokenLimit = [](Olvex::XMLParser& parser) { parser.SetMaximumTokenSize(sTokenLimit); };
    const std::string ascii = TextLine("");
    const std::string utf8 = TextLine("\xC3\xA9\xE2\x82\xAC");
    const std::string latin1 = TextLine("\xE9");
    const std::vector<Case> cases{
        {"one run in pieces", "<r>", ascii, "</r>", false, withPieces(none), ""},
        {"one run beyond ASCII in pieces", "<r>", utf8, "</r>", false, withPieces(none), ""},
        {"one run in pieces, strictly", "<r>", utf8, "</r>", false, withPieces(strict), ""},
        {"one run in pieces, line ends normalized", "<r>", utf8, "</r>", false, withPieces(lineEnds), ""},
        {"one run in pieces, strictly with line ends normalized", "<r>", utf8, "</r>", false,
         withPieces([](Olvex::XMLParser& parser) {
             parser.RequireWellFormedness(true);
             parser.NormalizeLineEnds(true);
         }),
         ""},
        {"one run in pieces, in the declared encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><r>", latin1,
         "</r>", false, withPieces(declared), ""},
        {"one run in pieces, in UTF-16", "<r>", ascii, "</r>", true, withPieces(strict), ""},
        {"one CDATA section in pieces", "<r><![CDATA[", utf8, "]]></r>", false, withPieces(strict), ""},
        {"many short elements", "<r>", "<e>" + ascii + "</e>", "</r>", false, none, ""},
        {"many short elements, strictly", "<r>", "<e a='1'>" + utf8 + "</e>", "</r>", false, strict, ""},
        {"one run against the maximum token size", "<r>", ascii, "</r>", false, tokenLimit, sTooLong},
        {"one run against the maximum token size, strictly", "<r>", utf8, "</r>", false,
         [](Olvex::XMLParser& parser) {
             parser.SetMaximumTokenSize(sTokenLimit);
             parser.RequireWellFormedness(true);
         },
         sTooLong},
        {"one attribute value", "<r a='", ascii, "'/>", false, tokenLimit, sTooLong},
        {"one comment", "<r><!--", ascii, "--></r>", false, tokenLimit, sTooLong},
        {"deep nesting", "", "<a>", "", false, [](Olvex::XMLParser& parser) { parser.SetMaximumDepth(10000); },
         "Element is nested deeper than the maximum depth."},
    };
    // Far beyond the bound, yet quick to read under the sanitizers.
    constexpr unsigned long long sBodyBytes = 256ull * sMiB;
    for (const Case& test : cases) {
        unsigned long long textBytes = 0;
        EXPECT_EQ(ReadBounded(test, sBodyBytes, textBytes), test.error) << test.name;
        if (test.error.empty()) {
            EXPECT_GE(textBytes, sBodyBytes / 4) << test.name;
        }
    }
}

} // namespace
