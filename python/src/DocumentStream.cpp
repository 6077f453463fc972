// Documents read for Python, their options and their errors.

#include "DocumentStream.h"

#include "Olvex/EntityResolver.h"
#include "Olvex/Exception.h"
#include "Qel/QelFileSystem.h"

#include <cstdlib>

namespace py = pybind11;

namespace OlvexPython {

namespace {

// Accepts only the two bool singletons, so 1, 0 or None raise TypeError rather than being read for
// their truth; the result compares the pointer with Py_True.
bool TakeBool(const py::handle& value, const char* name)
{
    if (!PyBool_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be a bool");
    return value.ptr() == Py_True;
}

unsigned long TakeSize(const py::handle& value, const char* name)
{
    // bool is a subclass of int in Python, so it is rejected first: size=True would otherwise pass
    // as 1.
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be an int");
    long long size = PyLong_AsLongLong(value.ptr());
    // PyLong_AsLongLong signals an overflow, for an int beyond long long, by returning -1 with an
    // error set; this check tells that apart from a real -1, which falls to the negative check
    // below.
    if (size == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (size < 0)
        throw py::value_error(std::string(name) + " must not be negative");
    return static_cast<unsigned long>(size);
}

// A path as str, bytes or os.PathLike, in the file system's bytes.
std::string TakePath(const py::handle& value, const char* name)
{
    // The type check comes first so that other objects get a TypeError naming the option, rather
    // than the converter's own message.
    if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr())
        && !PyObject_HasAttrString(value.ptr(), "__fspath__"))
        throw py::type_error(std::string(name) + " must be a path");
    PyObject* encoded = nullptr;
    // The converter encodes a str in the file system encoding, passes bytes through, and calls
    // __fspath__ on a path-like object, leaving a new bytes reference in encoded.
    if (!PyUnicode_FSConverter(value.ptr(), &encoded))
        throw py::error_already_set();
    // held owns that reference and releases it when the function returns, after the string below
    // has copied the bytes.
    py::object held = py::reinterpret_steal<py::object>(encoded);
    return std::string(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
}

// The folder that a document's relative system identifiers start from, as
// the olvex tool takes it.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // For "data/doc.xml" this gives "data", for "doc.xml" ".", and for "/doc.xml" "/", since
    // cutting at the leading slash would leave an empty string.
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The document's path relative to folder when its real path lies inside
// the folder's; empty otherwise.
std::string PathInside(const std::string& folder, const std::string& document)
{
    // realpath with a null buffer allocates its result, which Real frees on every return path; a
    // null path means the name could not be resolved, and the function then returns empty.
    struct Real {
        char* path;
        explicit Real(const std::string& name) : path(::realpath(name.c_str(), nullptr)) { }
        ~Real() { std::free(path); }
    };
    const Real realFolder(folder), realDocument(document);
    if (!realFolder.path || !realDocument.path)
        return std::string();
    std::string prefix = realFolder.path;
    // The trailing slash keeps a sibling such as "/data2/x.xml" from matching the folder "/data";
    // the root "/" already ends in one.
    if (prefix.back() != '/')
        prefix += '/';
    const std::string inside = realDocument.path;
    // With folder "/data" and document "/data/sub/x.xml" the result is "sub/x.xml"; a document
    // outside the folder gives an empty string.
    return inside.compare(0, prefix.size(), prefix) == 0 ? inside.substr(prefix.size()) : std::string();
}

} // namespace

// Each keyword is matched by name against the tables below; booleans and sizes are written through
// member pointers, so adding such an option is one table row.
ReadOptions ReadOptions::FromKeywords(const py::dict& keywords)
{
    ReadOptions options;
    struct BoolOption {
        const char* name;
        bool ReadOptions::*field;
    };
    static const BoolOption sBools[] = {
        {"skip_ignorable_whitespace", &ReadOptions::skipIgnorableWhitespace},
        {"allow_multiple_document_elements", &ReadOptions::allowMultipleDocumentElements},
        {"require_well_formedness", &ReadOptions::requireWellFormedness},
        {"allow_document_type_declaration", &ReadOptions::allowDocumentTypeDeclaration},
        {"normalize_line_ends", &ReadOptions::normalizeLineEnds},
        {"normalize_attribute_values", &ReadOptions::normalizeAttributeValues},
        {"process_namespaces", &ReadOptions::processNamespaces},
        {"apply_declared_encoding", &ReadOptions::applyDeclaredEncoding},
    };
    struct SizeOption {
        const char* name;
        unsigned long ReadOptions::*field;
    };
    static const SizeOption sSizes[] = {
        {"text_piece_size", &ReadOptions::textPieceSize},
        {"maximum_token_size", &ReadOptions::maximumTokenSize},
        {"maximum_depth", &ReadOptions::maximumDepth},
    };
    for (auto item : keywords) {
        std::string name = py::str(item.first);
        // A name matching no table row and neither entity keyword stays unknown and is rejected at
        // the end of the iteration.
        bool known = false;
        for (const BoolOption& option : sBools)
            if (name == option.name) {
                options.*option.field = TakeBool(item.second, option.name);
                known = true;
            }
        for (const SizeOption& option : sSizes)
            if (name == option.name) {
                options.*option.field = TakeSize(item.second, option.name);
                known = true;
            }
        if (name == "entities") {
            if (!PyUnicode_Check(item.second.ptr()))
                throw py::type_error("entities must be a str");
            const std::string mode = item.second.cast<std::string>();
            if (mode != "none" && mode != "local")
                throw py::value_error("entities must be 'none' or 'local', not '" + mode + "'");
            options.localEntities = mode == "local";
            known = true;
        } else if (name == "entity_folder" || name == "catalogue") {
            if (!item.second.is_none())
                (name == "catalogue" ? options.catalogue : options.entityFolder) = TakePath(item.second, name.c_str());
            known = true;
        }
        if (!known)
            throw py::type_error("unexpected keyword argument '" + name + "'");
    }
    // These checks run after the loop so that keyword order does not matter: entities="local" may
    // come after entity_folder.
    if (!options.localEntities && !options.entityFolder.empty())
        throw py::value_error("entity_folder needs entities='local'");
    if (!options.localEntities && !options.catalogue.empty())
        throw py::value_error("catalogue needs entities='local'");
    return options;
}

// Copies every option into the reader, then, only for entities="local", builds a file entity
// resolver and sets it.
void ReadOptions::Apply(Olvex::ReaderOptions& reader, bool textInput, const std::string& documentPath) const
{
    reader.SkipIgnorableWhitespace(skipIgnorableWhitespace);
    reader.AllowMultipleDocumentElements(allowMultipleDocumentElements);
    reader.RequireWellFormedness(requireWellFormedness);
    reader.AllowDocumentTypeDeclaration(allowDocumentTypeDeclaration);
    reader.NormalizeLineEnds(normalizeLineEnds);
    reader.NormalizeAttributeValues(normalizeAttributeValues);
    reader.ProcessNamespaces(processNamespaces);
    // A str has been decoded already: its declaration names the encoding of
    // bytes it no longer is, as ElementTree takes it.
    reader.ApplyDeclaredEncoding(applyDeclaredEncoding && !textInput);
    reader.SetTextPieceSize(textPieceSize);
    reader.SetMaximumTokenSize(maximumTokenSize);
    reader.SetMaximumDepth(maximumDepth);
    if (!localEntities)
        return;
    // With neither a path nor a folder there is no directory to resolve relative system
    // identifiers against.
    if (documentPath.empty() && entityFolder.empty())
        throw py::value_error("entities='local' needs entity_folder for a source that is not a path");
    // Relative system identifiers start from the document's own folder:
    // given a folder of its own, the document's place inside it.
    const std::string folder = entityFolder.empty() ? FolderOf(documentPath) : entityFolder;
    // Example: reading "data/x.xml" with no folder resolves from "data" and passes no document;
    // with entity_folder "data" and the path "data/sub/x.xml" the folder is "data" and the
    // document "sub/x.xml". A document outside the folder is passed as null.
    const std::string document
        = entityFolder.empty() || documentPath.empty() ? std::string() : PathInside(entityFolder, documentPath);
    QelBase::SmartPtrI<Olvex::EntityResolver> resolver;
    try {
        resolver = Olvex::CreateFileEntityResolver(folder.c_str(), catalogue.empty() ? nullptr : catalogue.c_str(),
                                                   document.empty() ? nullptr : document.c_str());
    } catch (const QelFileSystem::FileException& error) {
        PyErr_SetString(PyExc_OSError, error.what());
        throw py::error_already_set();
    } catch (const QelBase::Message& error) {
        throw py::value_error(error.what());
    }
    reader.SetEntityResolver(resolver.Get());
}

void RaiseSyntaxError(const char* message, const std::string& fileName, unsigned long long line,
                      unsigned long long column, unsigned long long offset)
{
    // The exception class is looked up in the olvex module at each call, so that module must be
    // importable when a syntax error is raised.
    py::object type = py::module_::import("olvex").attr("XMLSyntaxError");
    py::object name = fileName.empty() ? py::object(py::none()) : py::object(py::str(fileName));
    // The class is called with the message, the file name or None, line, column and offset, and
    // the instance is set as the pending error before error_already_set is thrown.
    py::object error = type(py::str(message), name, line, column, offset);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// collector is built from *reader, so reader must stay declared before collector in the class for
// member initialization order to hold.
DocumentStream::DocumentStream(PyObject* source, bool textIsDocument, const ReadOptions& options, TapeMode mode,
                               std::string recordName)
    : input(source, textIsDocument), reader(Olvex::CreatePullReader()),
      collector(*reader, mode, std::move(recordName)), errorType(nullptr), errorValue(nullptr), errorTrace(nullptr)
{
    // Options, including any resolver, are applied before Start so the reader begins the document
    // with them.
    options.Apply(*reader, input.IsText(), input.GetPath());
    reader->Start(input.GetSource());
}

DocumentStream::~DocumentStream()
{
    Py_XDECREF(errorType);
    Py_XDECREF(errorValue);
    Py_XDECREF(errorTrace);
}

bool DocumentStream::Collect(std::size_t byteBudget)
{
    // The tape holds only this call's stretch; events handed out by the previous call are dropped
    // here.
    tape.Clear();
    try {
        try {
            // release is destroyed when an exception leaves this inner block, so every handler
            // below runs with the GIL held again, as PyErr_SetString and RaiseSyntaxError need.
            py::gil_scoped_release release;
            return collector.Fill(tape, byteBudget);
        } catch (const PendingPythonError&) {
            // The source's own Python exception is put back unchanged when the input kept one;
            // otherwise a RuntimeError stands in.
            if (!input.RestorePendingError())
                PyErr_SetString(PyExc_RuntimeError, "the source failed");
            throw py::error_already_set();
        } catch (const QelFileSystem::FileException& error) {
            PyErr_SetString(PyExc_OSError, error.what());
            throw py::error_already_set();
        } catch (const QelBase::Message& error) {
            // The reader's location at the failure gives the line, column and offset reported by
            // the syntax error.
            Olvex::Location location = reader->GetLocation();
            RaiseSyntaxError(error.what(), input.GetFileName(), location.line, location.column, location.offset);
        }
    } catch (py::error_already_set& error) {
        // Every handler path ends here with the Python error indicator set; restoring and then
        // fetching moves the error into the three members, so it waits for RestoreError while the
        // events already on the tape are handed out.
        error.restore();
    }
    PyErr_Fetch(&errorType, &errorValue, &errorTrace);
    return false;
}

// The error is raised at most once: its three references pass to the interpreter's error
// indicator, and the members are cleared so the destructor does not release them again.
bool DocumentStream::RestoreError()
{
    if (!errorType)
        return false;
    PyErr_Restore(errorType, errorValue, errorTrace);
    errorType = errorValue = errorTrace = nullptr;
    return true;
}

} // namespace OlvexPython
