// Parses a generated file of at least 1 GiB (or a size given in MiB) through a
// file source and reports throughput and the process's peak resident memory,
// which should stay near one read chunk plus the largest token, whatever the
// size of the file.
#include "DocumentGenerator.h"

#include "Olvex/Olvex.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Counter : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char*) override { ++elements; }
    void Characters(const char* text) override { textBytes += std::char_traits<char>::length(text); }
    unsigned long long elements = 0;
    unsigned long long textBytes = 0;
};

// Linux keeps the peak in /proc and lets a process reset it, so the parse's
// own peak can be told apart from the generator's; elsewhere the peak of the
// whole process is reported.
void ResetPeakResident()
{
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

long PeakResidentKiB()
{
    if (std::FILE* file = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long peak = -1;
        while (std::fgets(line, sizeof line, file))
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
                break;
        std::fclose(file);
        if (peak >= 0)
            return peak;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::string path = argc > 2 ? argv[2] : "olvex-large-benchmark.xml";
    Olvex::Initializer initializer;
    try {
        OlvexBench::GenerateDocumentFile(path, megabytes << 20);
        ResetPeakResident();
        const long before = PeakResidentKiB();

        QelBase::SmartPtrI<Counter> counter(new Counter);
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SetEventHandler(counter.Get());
        const std::wstring widePath(path.begin(), path.end());
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(widePath.c_str());
        const auto start = std::chrono::steady_clock::now();
        reader->Parse(*source);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::remove(path.c_str());

        const double fileMB = static_cast<double>(megabytes << 20) / 1e6;
        std::printf("parsed %.0f MB (%llu elements, %llu text bytes) in %.2f s: %.1f MB/s\n", fileMB, counter->elements,
                    counter->textBytes, seconds, fileMB / seconds);
        std::printf("peak resident memory: %ld KiB when parsing started, %ld KiB peak while parsing\n", before,
                    PeakResidentKiB());
    } catch (const QelBase::Message& error) {
        std::remove(path.c_str());
        std::fprintf(stderr, "error: %ls\n", error.GetMessage());
        return 1;
    }
    return 0;
}
