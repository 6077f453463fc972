#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace OlvexTool {

enum class ProgressMode { Automatic, Always, Never };

// A status line on standard error while inputs are read: the share read, the
// rate and the time left, or, when the size is not known, the amount read.
// Every other line the command writes to the terminal goes through Report,
// which clears the status line first. Readers on several threads may report
// what they read at once.
class Progress {
public:
    // Automatically, the line is shown for more than 64 MiB of input (total,
    // 0 when not known) and only when standard error is a terminal.
    Progress(ProgressMode mode, std::string label, unsigned long long total);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Erases the line.
    ~Progress();

    void Advance(unsigned long long bytes);
    void Report(const std::string& line, std::FILE* stream = stderr);

private:
    using Clock = std::chrono::steady_clock;

    void Draw(unsigned long long done, Clock::time_point now);
    void Erase();

    const bool shown;
    const std::string label;
    const unsigned long long total;
    const Clock::time_point start;
    std::atomic<unsigned long long> done;
    std::mutex terminal;
    Clock::time_point lastDrawn;
    bool drawn;
    bool visible;
};

} // namespace OlvexTool
