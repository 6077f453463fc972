/*
 * Draws a one-line status for the bytes read on standard error and erases it before each report
 * line and when the object goes. It is shown when asked for, or automatically for a large known
 * total with standard error on a terminal. A single terminal mutex orders drawing, reporting and
 * erasing, so a report line is never mixed into a half-drawn status.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace OlvexTool {

namespace {

// 64 << 20 is 67108864 bytes, or 64 MiB.
constexpr unsigned long long sAutomaticThreshold = 64ull << 20;
constexpr std::chrono::milliseconds sRedrawInterval(100);

bool ShouldShow(ProgressMode mode, unsigned long long total)
{
    switch (mode) {
    case ProgressMode::Always: return true;
    case ProgressMode::Never: return false;
    default: return total > sAutomaticThreshold && ::isatty(STDERR_FILENO);
    }
}

std::string Duration(double seconds)
{
    // Rounded to the nearest second: 3725.4 gives "1:02:05" and 75 gives "1:15".
    const unsigned long long whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

} // namespace

Progress::Progress(ProgressMode mode, std::string label, unsigned long long total)
    : shown(ShouldShow(mode, total)), label(std::move(label)), total(total), start(Clock::now()), done(0), drawn(false),
      visible(false)
{
}

Progress::~Progress()
{
    if (!shown)
        return;
    const std::lock_guard<std::mutex> lock(terminal);
    Erase();
}

// Called for every block read, so it costs one clock reading unless the line
// is due; a thread that finds another drawing leaves the drawing to it.
void Progress::Advance(unsigned long long bytes)
{
    if (!shown || bytes == 0)
        return;
    // Bytes are counted on every call, even when the line is not redrawn.
    const unsigned long long doneNow = done += bytes;
    const Clock::time_point now = Clock::now();
    std::unique_lock<std::mutex> lock(terminal, std::try_to_lock);
    if (!lock || (drawn && now - lastDrawn < sRedrawInterval))
        return;
    Draw(doneNow, now);
    lastDrawn = now;
    drawn = true;
}

void Progress::Report(const std::string& line, std::FILE* stream)
{
    const std::lock_guard<std::mutex> lock(terminal);
    Erase();
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

void Progress::Draw(unsigned long long doneBytes, Clock::time_point now)
{
    // A first block read in no measurable time would give an endless rate.
    const double seconds = std::max(std::chrono::duration<double>(now - start).count(), 1e-3);
    const double rate = static_cast<double>(doneBytes) / seconds;
    const double megabytesPerSecond = rate / 1e6;
    if (total > 0) {
        // Clamping keeps a file that grew while being read at 100% and keeps the unsigned
        // subtraction from wrapping.
        const unsigned long long clamped = std::min(doneBytes, total);
        const double left = static_cast<double>(total - clamped) / rate;
        std::fprintf(stderr, "\r%s: %3llu%%  %.1f MB/s  %s left\033[K", label.c_str(), clamped * 100 / total,
                     megabytesPerSecond, Duration(left).c_str());
    } else {
        // With no known total, the megabytes read are shown in place of a percentage.
        std::fprintf(stderr, "\r%s: %.1f MB  %.1f MB/s\033[K", label.c_str(), static_cast<double>(doneBytes) / 1e6,
                     megabytesPerSecond);
    }
    std::fflush(stderr);
    visible = true;
}

void Progress::Erase()
{
    if (!visible)
        return;
    // A carriage return followed by the erase-line sequence clears the status line, leaving the
    // cursor at its start.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    visible = false;
}

} // namespace OlvexTool
