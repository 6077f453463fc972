// Checks a generated file of at least 1 GiB (or a size given in MiB) twice:
// in this process through a file source, read as the tool reads, as the
// library's own baseline, and
// with "olvex check" as a child process. Reports both throughputs, their
// ratio and the tool's peak resident memory, which must not grow with the
// file.
#include "DocumentGenerator.h"

#include "Olvex/Olvex.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double ParseInProcess(const std::string& path)
{
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    // The same reading as the tool's check: strict, declarations accepted,
    // namespaces read, text in pieces.
    reader->RequireWellFormedness(true);
    reader->AllowDocumentTypeDeclaration(true);
    reader->ProcessNamespaces(true);
    reader->SetTextPieceSize(64 * 1024);
    const std::wstring widePath(path.begin(), path.end());
    QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(widePath.c_str());
    const Clock::time_point start = Clock::now();
    reader->Parse(*source);
    return Seconds(start);
}

// The child's own peak comes from wait4, apart from this process's.
double CheckWithTool(const std::string& path, long& peakKiB)
{
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(OLVEX_TOOL, OLVEX_TOOL, "check", path.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw QelBase::ExceptionImpl<Olvex::Exception>(L"olvex check failed.");
    peakKiB = usage.ru_maxrss;
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::string path = argc > 2 ? argv[2] : "olvex-tool-benchmark.xml";
    const int rounds = 3;
    Olvex::Initializer initializer;
    try {
        OlvexBench::GenerateDocumentFile(path, megabytes << 20);
        // The best of a few rounds each, alternating, so that both meet the
        // same page cache and the same neighbours on a shared machine.
        double library = 1e300, tool = 1e300;
        long peakKiB = 0;
        for (int round = 0; round < rounds; ++round) {
            library = std::min(library, ParseInProcess(path));
            long peak = 0;
            tool = std::min(tool, CheckWithTool(path, peak));
            peakKiB = std::max(peakKiB, peak);
        }
        std::remove(path.c_str());

        const double fileMB = static_cast<double>(megabytes << 20) / 1e6;
        std::printf("library file source: %.1f MB/s\n", fileMB / library);
        std::printf("olvex check:         %.1f MB/s (%.1f%% of the library's), peak resident memory %ld KiB\n",
                    fileMB / tool, 100.0 * library / tool, peakKiB);
    } catch (const QelBase::Message& error) {
        std::remove(path.c_str());
        std::fprintf(stderr, "error: %ls\n", error.GetMessage());
        return 1;
    }
    return 0;
}
