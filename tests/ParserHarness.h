#pragma once

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/XMLParser.h"
#include "RecordingHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OlvexTest {

inline std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

// Bytes as hexadecimal pairs, for messages about bytes that are not text.
inline std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

struct Options {
    const char* encoding = "UTF-8";
    bool skipIgnorableWhitespace = true;
    bool allowMultipleDocumentElements = false;
    bool requireWellFormedness = false;
    bool checkDeclaredEncoding = true;
    std::size_t textPieceSize = 0;
    std::size_t maximumTokenSize = 0;
    std::size_t maximumDepth = 0;
    bool allowDocumentType = false;
    bool normalizeLineEnds = false;
    bool normalizeAttributeValues = false;
    bool processNamespaces = false;
    bool applyDeclaredEncoding = false;
    Olvex::DecoderFactory* decoderFactory = nullptr;
    // Not options of the parser: whether the handler records these events.
    bool recordProcessingInstructions = false;
    bool recordDocumentType = false;
};

// Feeds the input in chunks that end at the given offsets, each without the
// final flag, then makes the empty final call: the way a source is read.
// With no offsets, the whole input goes in one final call: the way a string is.
// A parse that throws ends with "error: <message>" ("conversion error: ..."
// for the framework's conversion errors).
inline std::vector<std::string> Parse(const std::string& input, const std::vector<std::size_t>& splits,
                                      const Options& options = Options())
{
    QelBase::SmartPtrI<RecordingHandler> handler(new RecordingHandler);
    handler->recordProcessingInstructions = options.recordProcessingInstructions;
    handler->recordDocumentType = options.recordDocumentType;
    try {
        Olvex::XMLParser parser(handler.Get(), options.encoding, options.skipIgnorableWhitespace,
                                options.allowMultipleDocumentElements);
        parser.RequireWellFormedness(options.requireWellFormedness);
        parser.CheckDeclaredEncoding(options.checkDeclaredEncoding);
        parser.SetTextPieceSize(options.textPieceSize);
        parser.SetMaximumTokenSize(options.maximumTokenSize);
        parser.SetMaximumDepth(options.maximumDepth);
        parser.AllowDocumentType(options.allowDocumentType);
        parser.NormalizeLineEnds(options.normalizeLineEnds);
        parser.NormalizeAttributeValues(options.normalizeAttributeValues);
        parser.ProcessNamespaces(options.processNamespaces);
        parser.ApplyDeclaredEncoding(options.applyDeclaredEncoding, options.decoderFactory);
        if (splits.empty()) {
            parser.ParseChunk(input.data(), input.size(), true);
        } else {
            std::size_t start = 0;
            for (std::size_t end : splits) {
                parser.ParseChunk(input.data() + start, end - start, false);
                start = end;
            }
            parser.ParseChunk(input.data() + start, input.size() - start, false);
            parser.ParseChunk(nullptr, 0, true);
        }
    } catch (const Olvex::Exception& error) {
        handler->events.push_back("error: " + Narrow(error.GetMessage()));
    } catch (const QelBase::StringConversionException& error) {
        handler->events.push_back("conversion error: " + Narrow(error.GetMessage()));
    }
    return handler->events;
}

inline std::vector<std::string> ParseWhole(const std::string& input, const Options& options = Options())
{
    return Parse(input, {}, options);
}

// Encodes code points as UTF-16 or UTF-32 in either byte order.
inline std::string Encode(const std::vector<unsigned int>& codePoints, int unitSize, bool bigEndian)
{
    std::vector<unsigned int> units;
    for (unsigned int cp : codePoints) {
        if (unitSize == 2 && cp > 0xFFFF) {
            units.push_back(0xD800 + ((cp - 0x10000) >> 10));
            units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units.push_back(cp);
        }
    }
    std::string bytes;
    for (unsigned int unit : units)
        for (int i = 0; i < unitSize; ++i)
            bytes += static_cast<char>(unit >> (8 * (bigEndian ? unitSize - 1 - i : i)));
    return bytes;
}

// The code points of well-formed UTF-8.
inline std::vector<unsigned int> CodePointsOfUTF8(const std::string& utf8)
{
    std::vector<unsigned int> codePoints;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        unsigned int codePoint = lead & (0x7Fu >> extra);
        for (int k = 1; k <= extra; ++k)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        codePoints.push_back(codePoint);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return codePoints;
}

// Parses the document whole, split in two at every byte, and one byte at a
// time; every way must give the same events and the same error.
inline void ExpectEverySplit(const std::string& document, const std::vector<std::string>& expected,
                             const Options& options = Options())
{
    ASSERT_EQ(ParseWhole(document, options), expected) << "whole: " << document;
    std::vector<std::size_t> bytewise;
    for (std::size_t split = 1; split < document.size(); ++split) {
        ASSERT_EQ(Parse(document, {split}, options), expected) << "split at " << split << ": " << document;
        bytewise.push_back(split);
    }
    if (!bytewise.empty()) {
        ASSERT_EQ(Parse(document, bytewise, options), expected) << "bytewise: " << document;
    }
}

} // namespace OlvexTest
