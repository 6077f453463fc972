#pragma once

#include <string>

namespace OlvexTool {

// Command-line arguments are UTF-8 and the library takes wide paths. A byte
// that is not part of a UTF-8 sequence becomes U+FFFD, so that such a path
// fails to open with a message rather than naming another file.
std::wstring Widen(const std::string& utf8);

// The library's messages are wide; the terminal takes UTF-8.
std::string Narrow(const wchar_t* wide);

} // namespace OlvexTool
