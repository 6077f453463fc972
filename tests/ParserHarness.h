#pragma once

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/XMLParser.h"
#include "RecordingHandler.h"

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

struct Options {
    const char* encoding = "UTF-8";
    bool skipIgnorableWhitespace = true;
    bool allowMultipleDocumentElements = false;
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
    try {
        Olvex::XMLParser parser(handler.Get(), options.encoding, options.skipIgnorableWhitespace,
                                options.allowMultipleDocumentElements);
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

} // namespace OlvexTest
