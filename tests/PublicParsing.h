/*
 * Test helpers for the public push reader. One runs a parse on a fresh UTF-8 reader wired to a
 * recording handler and returns the recorded lines. The other writes code points as little-endian
 * UTF-16 bytes.
 */
#pragma once

#include "Olvex/Olvex.h"
#include "RecordingHandler.h"

#include <functional>
#include <string>
#include <vector>

namespace OlvexTest {

// The events that parse records with a fresh reader.
inline std::vector<std::string> ParseWith(const std::function<void(Olvex::UTF8Reader&)>& parse)
{
    QelBase::SmartPtrI<RecordingHandler> recorder(new RecordingHandler);
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->SetEventHandler(recorder.Get());
    parse(*reader);
    return recorder->events;
}

inline std::string ToUTF16LE(const std::u32string& text)
{
    std::string bytes;
    for (char32_t c : text) {
        if (c > 0xFFFF) {
            // Above U+FFFF the code point becomes a surrogate pair, each unit written low byte
            // first. For U+1F600, c - 0x10000 = 0xF600, so high = 0xD800 + 0x3D = 0xD83D and low =
            // 0xDC00 + 0x200 = 0xDE00.
            const char32_t high = 0xD800 + ((c - 0x10000) >> 10), low = 0xDC00 + ((c - 0x10000) & 0x3FF);
            bytes += {static_cast<char>(high), static_cast<char>(high >> 8), static_cast<char>(low),
                      static_cast<char>(low >> 8)};
        } else {
            bytes += {static_cast<char>(c), static_cast<char>(c >> 8)};
        }
    }
    return bytes;
}

} // namespace OlvexTest
