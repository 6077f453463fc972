#pragma once

#include "Input.h"
#include "Progress.h"

#include <string>
#include <vector>

namespace OlvexTool {

struct CheckOptions {
    std::vector<std::string> paths;
    ReaderOptions reader;
    bool quiet = false;
    bool verbose = false;
    unsigned int jobs = 1;
    ProgressMode progress = ProgressMode::Automatic;
};

struct FormatOptions {
    std::string path;
    ReaderOptions reader;
    bool compact = false;
    // The most tabs a line is indented by; 0 for no limit.
    unsigned long maximumIndentDepth = 32;
    std::string output;
    ProgressMode progress = ProgressMode::Automatic;
};

struct EventsOptions {
    std::string path;
    ReaderOptions reader;
    ProgressMode progress = ProgressMode::Automatic;
};

// Each returns the exit status: 0 for success, 1 when an input is not well
// formed, 2 when an input cannot be read or the output cannot be written.
int RunCheck(const CheckOptions& options);
int RunFormat(const FormatOptions& options);
int RunEvents(const EventsOptions& options);

} // namespace OlvexTool
