#pragma once

#include <string>

namespace OlvexTool {

// Command-line arguments are UTF-8 and the library takes wide paths. A path
// may hold any bytes, though: false when utf8 has bytes that are not UTF-8,
// which have no wide form.
bool Widen(const std::string& utf8, std::wstring& wide);

// The library's messages are wide; the terminal takes UTF-8.
std::string Narrow(const wchar_t* wide);

} // namespace OlvexTool
