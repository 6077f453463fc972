#include "Input.h"

#include "Text.h"

#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace OlvexTool {

namespace {

// Passes the reads on and counts them; an exception that comes out of it is
// the input's, not the document's.
class CountingSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    CountingSource(Olvex::Source* source, Progress& progress) : source(source), progress(progress), failed(false) { }

    const char* GetEncoding() override { return source->GetEncoding(); }

    void ReadBytes(QelDataType::Binary& buffer) override
    {
        try {
            source->ReadBytes(buffer);
        } catch (...) {
            failed = true;
            throw;
        }
        progress.Advance(buffer.GetSize());
    }

    bool Failed() const { return failed; }

private:
    QelBase::SmartPtrI<Olvex::Source> source;
    Progress& progress;
    bool failed;
};

bool IsStandardInput(const std::string& path) { return path == "-"; }

} // namespace

void ConfigureReader(Olvex::Reader& reader, const ReaderOptions& options)
{
    reader.SkipIgnorableWhitespace(!options.keepWhitespace);
}

std::string DisplayName(const std::string& path) { return IsStandardInput(path) ? "<stdin>" : path; }

unsigned long long TotalSize(const std::vector<std::string>& paths)
{
    unsigned long long total = 0;
    for (const std::string& path : paths) {
        struct stat status;
        const int result = IsStandardInput(path) ? ::fstat(STDIN_FILENO, &status) : ::stat(path.c_str(), &status);
        if (result == 0 && S_ISREG(status.st_mode))
            total += static_cast<unsigned long long>(status.st_size);
    }
    return total;
}

Outcome ReadInput(const std::string& path, Olvex::Reader& reader, Progress& progress, const Output* output)
{
    const std::string name = DisplayName(path);
    QelBase::SmartPtrI<CountingSource> source;
    try {
        QelBase::SmartPtrI<Olvex::Source> opened = IsStandardInput(path) ? Olvex::CreateDescriptorSource(STDIN_FILENO)
                                                                         : Olvex::CreateFileSource(Widen(path).c_str());
        source = new CountingSource(opened.Get(), progress);
    } catch (const QelBase::Message& error) {
        return {StatusFailed, name + ": " + Narrow(error.GetMessage())};
    } catch (const std::exception& error) {
        return {StatusFailed, name + ": " + error.what()};
    }
    try {
        reader.Parse(*source);
    } catch (const QelBase::Message& error) {
        const std::string message = Narrow(error.GetMessage());
        if (output && output->Failed())
            return {StatusFailed, "olvex: " + message};
        if (source->Failed())
            return {StatusFailed, name + ": " + message};
        const Olvex::Location location = reader.GetLocation();
        return {StatusNotWellFormed,
                name + ":" + std::to_string(location.line) + ":" + std::to_string(location.column) + ": " + message};
    } catch (const std::exception& error) {
        return {StatusFailed, name + ": " + error.what()};
    }
    return {StatusSucceeded, std::string()};
}

} // namespace OlvexTool
