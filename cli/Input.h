#pragma once

#include "Progress.h"

#include "Olvex/Olvex.h"

#include <functional>
#include <string>
#include <vector>

namespace OlvexTool {

// The reader settings that commands expose as options: by default those of
// a conforming XML 1.0 + Namespaces processor, each of which a command or
// its flags may turn off.
struct ReaderOptions {
    bool keepWhitespace = false;
    bool requireWellFormedness = true;
    bool allowDocumentTypeDeclaration = true;
    // Line ends and attribute values as XML 1.0 asks a processor to report
    // them.
    bool normalize = true;
    // Names read with XML namespaces: prefixes resolved, declarations
    // checked.
    bool namespaces = true;
    // External entities and subsets read through the library's file
    // resolver, relative to each document's folder, with the public
    // identifiers of catalogue (a path; empty for none). Otherwise they are
    // passed over.
    bool localEntities = false;
    std::string catalogue;
};

// Applies the options to a reader, starting from the conforming reading: the
// one place where a new reader option meets the command line.
void ConfigureReader(Olvex::ReaderOptions& reader, const ReaderOptions& options);

// The name an input goes by in messages: its path, or "<stdin>" for "-".
std::string DisplayName(const std::string& path);

// The bytes that reading the inputs will take, for the progress line; an
// input whose size cannot be known beforehand (a pipe) adds nothing.
unsigned long long TotalSize(const std::vector<std::string>& paths);

enum Status { StatusSucceeded = 0, StatusNotWellFormed = 1, StatusFailed = 2 };

// How reading one input ended, and the line that says so when it did not
// succeed: "path:line:column: message" for a document that is not well
// formed, "path: message" for an input that cannot be opened or read, and the
// destination's own message for output that cannot be written.
struct Outcome {
    Status status;
    std::string report;
};

// Something a handler writes to that may fail during a parse; its failure is
// told apart from the document's.
class Output {
public:
    virtual ~Output() { }
    virtual bool Failed() const = 0;
};

// Reads the input at path ("-" for standard input) with reader, configured
// with options, counting the bytes read in progress. With local entities, the
// reader gets a resolver for the input's folder first (the current one for
// standard input).
Outcome ReadInput(const std::string& path, const ReaderOptions& options, Olvex::Reader& reader, Progress& progress,
                  const Output* output = nullptr);

// The same with a pull reader, whose events go to take one by one.
Outcome ReadInput(const std::string& path, const ReaderOptions& options, Olvex::PullReader& reader,
                  Progress& progress, const Output* output, const std::function<void(Olvex::PullEvent)>& take);

} // namespace OlvexTool
