/*
 * Opens one input, counts the bytes read from it for the progress line, runs a push or pull reader
 * over it and turns whatever is thrown into an Outcome. Read does the shared work: it sets a file
 * entity resolver when local entities are asked for, then opens standard input, the library's file
 * source, or a descriptor opened here for a path that is not UTF-8. When the parse throws, the
 * blame goes first to the output if it reports failing, then to the input if one of its reads
 * threw, and otherwise to the document, placed at the reader's line and column.
 */
#include "Input.h"

#include "IconvDecoder.h"
#include "Text.h"

#include <cerrno>
#include <exception>
#include <system_error>

#include <fcntl.h>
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

    // The failed flag is set before rethrowing, so Read can tell a read error of the input from an
    // error in the document.
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        try {
            source->ReadBytes(buffer);
        } catch (...) {
            failed = true;
            throw;
        }
        // Only a read that returns is counted, by the size of the buffer it filled.
        progress.Advance(buffer.GetSize());
    }

    bool Failed() const { return failed; }

private:
    QelBase::SmartPtrI<Olvex::Source> source;
    Progress& progress;
    bool failed;
};

bool IsStandardInput(const std::string& path) { return path == "-"; }

// Closes a descriptor opened here once the source over it is gone.
class DescriptorGuard {
public:
    // -1 means nothing was opened here, as for standard input or the library's file source, so the
    // destructor closes nothing.
    DescriptorGuard() : descriptor(-1) { }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    ~DescriptorGuard()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    int descriptor;
};

// The library's file source, except for a path whose bytes are not UTF-8:
// the library cannot name that file, so it is opened here and read through a
// descriptor source.
QelBase::ReturnPtrI<Olvex::Source> Open(const std::string& path, DescriptorGuard& guard)
{
    // Standard input is read through its descriptor, which is never closed here.
    if (IsStandardInput(path))
        return Olvex::CreateDescriptorSource(STDIN_FILENO);
    std::wstring widePath;
    if (Widen(path, widePath))
        return Olvex::CreateFileSource(widePath.c_str());
    // An open cut short by a signal is retried.
    do
        guard.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (guard.descriptor < 0 && errno == EINTR);
    if (guard.descriptor < 0) {
        // The reason is taken from errno straight away, before any further call can change it.
        const std::string reason = std::generic_category().message(errno);
        const std::string message = "Cannot open '" + path + "' for reading: " + reason + ".";
        const QelBase::ReturnWString wide = QelBase::ASCIIToWideChar(message.c_str(), true);
        throw QelBase::ExceptionImpl<Olvex::Exception>(wide.Get());
    }
    return Olvex::CreateDescriptorSource(guard.descriptor);
}

} // namespace

void ConfigureReader(Olvex::ReaderOptions& reader, const ReaderOptions& options)
{
    // The conforming settings come first, and each setting after them overrides one of them: with
    // keepWhitespace false, ignorable whitespace is skipped.
    reader.SetConformingOptions();
    reader.SkipIgnorableWhitespace(!options.keepWhitespace);
    reader.RequireWellFormedness(options.requireWellFormedness);
    reader.AllowDocumentTypeDeclaration(options.allowDocumentTypeDeclaration);
    reader.NormalizeLineEnds(options.normalize);
    reader.NormalizeAttributeValues(options.normalize);
    reader.SetDecoderFactory(CreateIconvDecoderFactory().Get());
    reader.ProcessNamespaces(options.namespaces);
    // However long a run of text, the reader holds a piece of it at a time.
    reader.SetTextPieceSize(64 * 1024);
}

std::string DisplayName(const std::string& path) { return IsStandardInput(path) ? "<stdin>" : path; }

unsigned long long TotalSize(const std::vector<std::string>& paths)
{
    unsigned long long total = 0;
    for (const std::string& path : paths) {
        struct stat status;
        // Standard input is measured through its descriptor. Only regular files count, so a
        // missing file or a pipe adds 0: a 1000-byte file plus a pipe gives 1000.
        const int result = IsStandardInput(path) ? ::fstat(STDIN_FILENO, &status) : ::stat(path.c_str(), &status);
        if (result == 0 && S_ISREG(status.st_mode))
            total += static_cast<unsigned long long>(status.st_size);
    }
    return total;
}

namespace {

// The folder that a document's relative system identifiers start from.
std::string FolderOf(const std::string& path)
{
    if (IsStandardInput(path))
        return ".";
    const std::size_t slash = path.rfind('/');
    // For example, "a/b.xml" gives "a", "/b.xml" gives "/", and "b.xml" or "-" gives ".".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Opens the input and runs read over it; where reports the place of an error
// in the document.
Outcome Read(const std::string& path, const ReaderOptions& options, Olvex::ReaderOptions& reader, Progress& progress,
             const Output* output, const std::function<void(Olvex::Source&)>& read,
             const std::function<Olvex::Location()>& where)
{
    const std::string name = DisplayName(path);
    // The guard is declared before the source, so it is destroyed after it and closes the
    // descriptor only once the source is gone.
    DescriptorGuard guard;
    QelBase::SmartPtrI<CountingSource> source;
    try {
        // The resolver is set before the input is opened. A failure in either step is StatusFailed
        // under the input's name, with no position.
        if (options.localEntities) {
            QelBase::SmartPtrI<Olvex::EntityResolver> resolver = Olvex::CreateFileEntityResolver(
                FolderOf(path).c_str(), options.catalogue.empty() ? nullptr : options.catalogue.c_str());
            reader.SetEntityResolver(resolver.Get());
        }
        QelBase::SmartPtrI<Olvex::Source> opened = Open(path, guard);
        source = new CountingSource(opened.Get(), progress);
    } catch (const QelBase::Message& error) {
        return {StatusFailed, name + ": " + Narrow(error.GetMessage())};
    } catch (const std::exception& error) {
        return {StatusFailed, name + ": " + error.what()};
    }
    try {
        read(*source);
    } catch (const QelBase::Message& error) {
        const std::string message = Narrow(error.GetMessage());
        // A failed write reaches this point as an exception out of the parse, and the source has
        // not failed, so without checking the output first it would be reported as a document
        // error.
        if (output && output->Failed())
            return {StatusFailed, "olvex: " + message};
        if (source->Failed())
            return {StatusFailed, name + ": " + message};
        // The position is asked for only when the document is to blame, giving for example
        // "a.xml:3:14: message".
        const Olvex::Location location = where();
        return {StatusNotWellFormed,
                name + ":" + std::to_string(location.line) + ":" + std::to_string(location.column) + ": " + message};
    } catch (const std::exception& error) {
        return {StatusFailed, name + ": " + error.what()};
    }
    return {StatusSucceeded, std::string()};
}

} // namespace

Outcome ReadInput(const std::string& path, const ReaderOptions& options, Olvex::Reader& reader, Progress& progress,
                  const Output* output)
{
    return Read(
        path, options, reader, progress, output, [&reader](Olvex::Source& source) { reader.Parse(source); },
        [&reader] { return reader.GetLocation(); });
}

Outcome ReadInput(const std::string& path, const ReaderOptions& options, Olvex::PullReader& reader,
                  Progress& progress, const Output* output, const std::function<void(Olvex::PullEvent)>& take)
{
    return Read(
        path, options, reader, progress, output,
        [&](Olvex::Source& source) {
            // Every event up to END_OF_DOCUMENT goes to take; END_OF_DOCUMENT itself does not.
            reader.Start(source);
            for (Olvex::PullEvent event; (event = reader.Next()) != Olvex::PullEvent::END_OF_DOCUMENT;)
                take(event);
        },
        [&reader] { return reader.GetLocation(); });
}

} // namespace OlvexTool
