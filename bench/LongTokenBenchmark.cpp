// Reads two generated files of one huge token each (1 GiB by default, or a
// size given in MiB) through a file source and reports what bounds the
// reader's memory on them:
// - one element holding the whole size as text, read with text pieces of
//   64 KiB: throughput and the parse's peak resident memory;
// - one attribute value of the whole size, read with a maximum token size
//   of 1 MiB: how much of the file was read before the parse failed.
#include "Olvex/Olvex.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Rewinds the peak resident figure that PeakResidentKiB reads, through Linux's
// /proc/self/clear_refs, so the later reading covers what follows rather than the writing of the
// files; if the file cannot be opened, nothing is reset.
void ResetPeakResident()
{
    if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

// Returns the VmHWM figure from /proc/self/status in KiB, or -1 when the file cannot be opened or
// holds no such line.
long PeakResidentKiB()
{
    long peak = -1;
    if (std::FILE* file = std::fopen("/proc/self/status", "r")) {
        char line[256];
        // sscanf matches the literal prefix, so only the VmHWM line yields a value, and that line
        // ends the scan.
        while (std::fgets(line, sizeof line, file))
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
                break;
        std::fclose(file);
    }
    return peak;
}

// prefix, then size bytes of base64-like filler, then suffix.
void WriteFile(const std::string& path, const std::string& prefix, unsigned long long size, const std::string& suffix)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + path);
    // One MiB block is filled once and written over and over, so a 1 GiB body takes 1024 fwrite
    // calls.
    std::string block(1 << 20, 'A');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
    std::fwrite(prefix.data(), 1, prefix.size(), file);
    // The last write is clipped to size - written; a size of 0 writes only the prefix and the
    // suffix.
    for (unsigned long long written = 0; written < size; written += block.size())
        std::fwrite(block.data(), 1,
                    static_cast<std::size_t>(std::min<unsigned long long>(block.size(), size - written)), file);
    std::fwrite(suffix.data(), 1, suffix.size(), file);
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

// Keeps, over all Characters calls, the total bytes, the number of calls and the longest single
// piece, which main prints after the text parse.
class TextCounter : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void Characters(const char* text) override
    {
        const std::size_t length = std::strlen(text);
        bytes += length;
        ++calls;
        longest = std::max(longest, length);
    }
    unsigned long long bytes = 0;
    unsigned long long calls = 0;
    std::size_t longest = 0;
};

// Counts the bytes a reader takes from the source it wraps.
class CountingSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Holds only a reference, so the wrapped source must outlive this object, as file does in
    // main.
    explicit CountingSource(Olvex::Source& inner) : inner(inner) { }
    const char* GetEncoding() override { return inner.GetEncoding(); }
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        inner.ReadBytes(buffer);
        // Adds the size the inner read left in buffer, so bytes is the running total handed to the
        // reader, printed when the parse fails.
        bytes += buffer.GetSize();
    }
    Olvex::Source& inner;
    unsigned long long bytes = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const unsigned long long megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // Converts mebibytes to bytes: the default 1024 gives 1,073,741,824, and an argument that is
    // not a number gives 0.
    const unsigned long long size = megabytes << 20;
    const std::string textPath = "olvex-long-text.xml";
    const std::string valuePath = "olvex-long-value.xml";
    Olvex::Initializer initializer;
    try {
        WriteFile(textPath, "<blob>", size, "</blob>");
        WriteFile(valuePath, "<blob data='", size, "'/>");

        ResetPeakResident();
        // Taken right after the reset, this is the baseline to set against the peak read once the
        // text parse ends.
        const long before = PeakResidentKiB();
        QelBase::SmartPtrI<TextCounter> counter(new TextCounter);
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SetEventHandler(counter.Get());
        reader->SetTextPieceSize(64 * 1024);
        {
            const std::wstring path(textPath.begin(), textPath.end());
            QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(path.c_str());
            const auto start = std::chrono::steady_clock::now();
            reader->Parse(*source);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // MB/s divides by 1e6, not 2^20, so 1 GiB parsed in 2 s shows as about 537 MB/s.
            std::printf("text of %llu MiB in pieces of 64 KiB: %llu calls, longest %zu bytes, %.2f s (%.0f MB/s)\n",
                        megabytes, counter->calls, counter->longest, seconds,
                        static_cast<double>(size) / 1e6 / seconds);
            std::printf("peak resident memory: %ld KiB before, %ld KiB while parsing\n", before, PeakResidentKiB());
        }

        reader->SetTextPieceSize(0);
        // With a token limit of 1 MiB, a value of any larger size is expected to make Parse throw
        // the Olvex::Exception caught below.
        reader->SetMaximumTokenSize(1 << 20);
        {
            const std::wstring path(valuePath.begin(), valuePath.end());
            QelBase::SmartPtrI<Olvex::Source> file = Olvex::CreateFileSource(path.c_str());
            QelBase::SmartPtrI<CountingSource> source(new CountingSource(*file));
            const auto start = std::chrono::steady_clock::now();
            try {
                reader->Parse(*source);
                std::printf("attribute value of %llu MiB: no error\n", megabytes);
            } catch (const Olvex::Exception& error) {
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::printf("attribute value of %llu MiB, maximum token 1 MiB: \"%ls\" after reading %llu bytes "
                            "in %.3f s\n",
                            megabytes, error.GetMessage(), source->bytes, seconds);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    } catch (const QelBase::Message& error) {
        std::fprintf(stderr, "error: %ls\n", error.GetMessage());
    }
    // Also reached after either catch, so both files are removed whether or not the parses
    // succeeded.
    std::remove(textPath.c_str());
    std::remove(valuePath.c_str());
    return 0;
}
