#include "Commands.h"
#include "StandardOutput.h"
#include "Text.h"

namespace OlvexTool {

namespace {

// Passes the writer's text on and remembers whether the destination failed,
// so that a full disk is not reported as a fault of the document.
class WatchedDestination : public Olvex::UTF8Destination,
                           public Output,
                           public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit WatchedDestination(Olvex::UTF8Destination* destination) : destination(destination), failed(false) { }

    void OutputChunk(const char* data, unsigned long length) override
    {
        try {
            destination->OutputChunk(data, length);
        } catch (...) {
            failed = true;
            throw;
        }
    }

    bool Failed() const override { return failed; }

private:
    QelBase::SmartPtrI<Olvex::UTF8Destination> destination;
    bool failed;
};

} // namespace

// An output file is replaced only once the whole input has been read and
// written; an input that fails leaves it as it was. Standard output receives
// the copy as it is made, so there a failure stops it part way, and the last
// block is dropped rather than written.
int RunFormat(const FormatOptions& options)
{
    Progress progress(options.progress, DisplayName(options.path), TotalSize({options.path}));
    StandardOutput standardOutput;
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> file;
    try {
        std::wstring widePath;
        if (!options.output.empty() && !Widen(options.output, widePath)) {
            progress.Report("olvex: Cannot open '" + options.output + "' for writing: Name is not UTF-8.");
            return StatusFailed;
        }
        if (!options.output.empty())
            file = Olvex::CreateUTF8FileDestination(widePath.c_str(), false);
    } catch (const QelBase::Message& error) {
        progress.Report("olvex: " + Narrow(error.GetMessage()));
        return StatusFailed;
    }
    QelBase::SmartPtrI<Olvex::UTF8Destination> target;
    if (file)
        target = file.Get();
    else
        target = new StandardOutputDestination(standardOutput);
    QelBase::SmartPtrI<WatchedDestination> destination(new WatchedDestination(target.Get()));

    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    writer->EnableIndent(!options.compact);
    writer->Declaration("UTF-8");
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    ConfigureReader(*reader, options.reader);
    reader->SetEventHandler(writer.Get());

    const Outcome outcome = ReadInput(options.path, *reader, progress, destination.Get());
    if (outcome.status != StatusSucceeded) {
        if (file)
            file->Discard();
        progress.Report(outcome.report);
        return outcome.status;
    }
    try {
        writer->RawCharacters("\n");
        if (file)
            file->Commit();
        else
            standardOutput.Flush();
    } catch (const QelBase::Message& error) {
        progress.Report("olvex: " + Narrow(error.GetMessage()));
        return StatusFailed;
    }
    return StatusSucceeded;
}

} // namespace OlvexTool
