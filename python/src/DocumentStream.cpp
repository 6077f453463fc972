// Documents read for Python, their options and their errors.

#include "DocumentStream.h"

#include "Olvex/Exception.h"
#include "Qel/QelFileSystem.h"

namespace py = pybind11;

namespace OlvexPython {

namespace {

bool TakeBool(const py::handle& value, const char* name)
{
    if (!PyBool_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be a bool");
    return value.ptr() == Py_True;
}

unsigned long TakeSize(const py::handle& value, const char* name)
{
    if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be an int");
    long long size = PyLong_AsLongLong(value.ptr());
    if (size == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (size < 0)
        throw py::value_error(std::string(name) + " must not be negative");
    return static_cast<unsigned long>(size);
}

} // namespace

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
        if (!known)
            throw py::type_error("unexpected keyword argument '" + name + "'");
    }
    return options;
}

void ReadOptions::Apply(Olvex::ReaderOptions& reader, bool textInput) const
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
}

void RaiseSyntaxError(const char* message, const std::string& fileName, unsigned long long line,
                      unsigned long long column, unsigned long long offset)
{
    py::object type = py::module_::import("olvex").attr("XMLSyntaxError");
    py::object name = fileName.empty() ? py::object(py::none()) : py::object(py::str(fileName));
    py::object error = type(py::str(message), name, line, column, offset);
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

DocumentStream::DocumentStream(PyObject* source, bool textIsDocument, const ReadOptions& options, TapeMode mode,
                               std::string recordName)
    : input(source, textIsDocument), reader(Olvex::CreatePullReader()),
      collector(*reader, mode, std::move(recordName)), errorType(nullptr), errorValue(nullptr), errorTrace(nullptr)
{
    options.Apply(*reader, input.IsText());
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
    tape.Clear();
    try {
        try {
            py::gil_scoped_release release;
            return collector.Fill(tape, byteBudget);
        } catch (const PendingPythonError&) {
            if (!input.RestorePendingError())
                PyErr_SetString(PyExc_RuntimeError, "the source failed");
            throw py::error_already_set();
        } catch (const QelFileSystem::FileException& error) {
            PyErr_SetString(PyExc_OSError, error.what());
            throw py::error_already_set();
        } catch (const QelBase::Message& error) {
            Olvex::Location location = reader->GetLocation();
            RaiseSyntaxError(error.what(), input.GetFileName(), location.line, location.column, location.offset);
        }
    } catch (py::error_already_set& error) {
        error.restore();
    }
    PyErr_Fetch(&errorType, &errorValue, &errorTrace);
    return false;
}

bool DocumentStream::RestoreError()
{
    if (!errorType)
        return false;
    PyErr_Restore(errorType, errorValue, errorTrace);
    errorType = errorValue = errorTrace = nullptr;
    return true;
}

} // namespace OlvexPython
