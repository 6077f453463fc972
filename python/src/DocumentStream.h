#pragma once

// One document being read for Python: its input, its pull reader with the
// options asked for, and the tape each stretch of it is collected into with
// the GIL released. Read errors become Python exceptions here:
// XMLSyntaxError for the library's own, OSError for files, and a file
// object's own exception unchanged.

#include "EventTape.h"
#include "PythonSources.h"

#include "Olvex/PullReader.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace OlvexPython {

// The reader options, with the defaults of a conforming reader as
// ElementTree and lxml read: every check, document types, both
// normalizations, declared encodings and namespaces, and whitespace kept.
struct ReadOptions {
    bool skipIgnorableWhitespace = false;
    bool allowMultipleDocumentElements = false;
    bool requireWellFormedness = true;
    bool allowDocumentTypeDeclaration = true;
    bool normalizeLineEnds = true;
    bool normalizeAttributeValues = true;
    bool processNamespaces = true;
    bool applyDeclaredEncoding = true;
    unsigned long textPieceSize = 0;
    unsigned long maximumTokenSize = 0;
    unsigned long maximumDepth = 0;
    // External entities are read through the library's file resolver
    // (entities="local") or passed over (entities="none").
    bool localEntities = false;
    // Paths in the file system's bytes; empty when not given.
    std::string entityFolder;
    std::string catalogue;

    // Takes the keyword arguments named as the options are, in snake case.
    // \throws pybind11::type_error for an unknown name or a value of the
    // wrong type, pybind11::value_error for a negative size, an unknown
    // entities mode, or an entity_folder or catalogue without "local".
    static ReadOptions FromKeywords(const pybind11::dict& keywords);
    // \param documentPath The path read, empty for other inputs.
    // \throws pybind11::value_error when "local" has no folder to read from
    // or the resolver refuses its folder or catalogue, pybind11::
    // error_already_set (OSError) when the catalogue cannot be read.
    void Apply(Olvex::ReaderOptions& reader, bool textInput, const std::string& documentPath) const;
};

// Raises olvex.XMLSyntaxError. Needs the GIL.
[[noreturn]] void RaiseSyntaxError(const char* message, const std::string& fileName, unsigned long long line,
                                   unsigned long long column, unsigned long long offset);

class DocumentStream {
public:
    DocumentStream(PyObject* source, bool textIsDocument, const ReadOptions& options, TapeMode mode,
                   std::string recordName);
    DocumentStream(const DocumentStream&) = delete;
    DocumentStream& operator=(const DocumentStream&) = delete;
    ~DocumentStream();
    // Collects the next stretch into the tape (cleared first), with the GIL
    // released. An error ends the document and waits, so that the events
    // before it are handed out first. \return False once the document has
    // ended (the tape may still hold its last stretch).
    bool Collect(std::size_t byteBudget);
    // Raises the error that ended the document, if any. Needs the GIL.
    // \return Whether there was one.
    bool RestoreError();
    const EventTape& GetTape() const { return tape; }

private:
    InputHolder input;
    QelBase::SmartPtrI<Olvex::PullReader> reader;
    TapeCollector collector;
    EventTape tape;
    PyObject* errorType;
    PyObject* errorValue;
    PyObject* errorTrace;
};

} // namespace OlvexPython
