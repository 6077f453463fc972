// The inputs a Python caller may hand over and their Olvex sources.

#include "PythonSources.h"

#include "Olvex/Encodings.h"
#include "Qel/QelSynch.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace py = pybind11;

namespace OlvexPython {

namespace {

// Whether a str is a document rather than a path: it starts with "<" after
// any white space or byte-order mark.
bool LooksLikeDocument(PyObject* text)
{
    // Only the leading run of white space and byte-order marks is scanned, so the cost does not
    // grow with the text. "  <a/>" gives true at its third character and "data.xml" gives false at
    // its first. A str of only spaces, or an empty one, gives false and is then taken as a path.
    Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    for (Py_ssize_t index = 0; index < length; ++index) {
        Py_UCS4 character = PyUnicode_READ_CHAR(text, index);
        if (character == '<')
            return true;
        if (character != ' ' && character != '\t' && character != '\n' && character != '\r' && character != 0xFEFF)
            return false;
    }
    return false;
}

// The UTF-8 of a str, named as such: a str is decoded already, whatever
// encoding its declaration names.
class TextSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // The pointer must stay valid for as long as the source reads. InputHolder keeps the str it
    // came from referenced for that long.
    TextSource(const char* text, std::size_t length) : rest(text), left(length) { }
    const char* GetEncoding() override { return Olvex::ENCODING_UTF8; }
    void ReadBytes(QelDataType::Binary& output) override
    {
        // Each call hands out at most the output's capacity and advances past it. Ten bytes read
        // with a capacity of 4 come as 4, 4 and 2, and every call after that yields a size of 0.
        std::size_t size = std::min<std::size_t>(left, output.GetCapacity());
        std::memcpy(output.GetData(), rest, size);
        output.SetSize(static_cast<unsigned long>(size));
        rest += size;
        left -= size;
    }

private:
    const char* rest;
    std::size_t left;
};

} // namespace

// Reads a binary file object through read(n). Every read takes the GIL for
// its call alone; the parse in between runs without it.
class FileObjectSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // The source keeps its own reference to the bound read method, so the file object stays alive
    // for as long as the source does.
    explicit FileObjectSource(PyObject* readMethod) : read(readMethod), errorType(nullptr), errorValue(nullptr), errorTrace(nullptr)
    {
        Py_INCREF(read);
    }
    ~FileObjectSource() override
    {
        Py_DECREF(read);
        Py_XDECREF(errorType);
        Py_XDECREF(errorValue);
        Py_XDECREF(errorTrace);
    }
    // Unlike TextSource, it names no encoding, so none is imposed on the raw bytes read.
    const char* GetEncoding() override { return nullptr; }
    void ReadBytes(QelDataType::Binary& output) override
    {
        // The guard gives the GIL back when it is destroyed, both on return and on the throw
        // below.
        py::gil_scoped_acquire gil;
        if (!Read(output)) {
            // The Python error cannot cross the reader. It is moved out of the interpreter's error
            // state into these fields, and Restore puts it back later.
            PyErr_Fetch(&errorType, &errorValue, &errorTrace);
            throw PendingPythonError();
        }
    }
    bool Restore()
    {
        // The fetched error goes back to the interpreter, which takes over the three references.
        // The fields are nulled so the destructor does not drop them again. This needs the GIL.
        if (!errorType)
            return false;
        PyErr_Restore(errorType, errorValue, errorTrace);
        errorType = errorValue = errorTrace = nullptr;
        return true;
    }

private:
    bool Read(QelDataType::Binary& output)
    {
        // The "k" format passes the capacity as an unsigned long, so read is asked for exactly as
        // many bytes as the output can hold.
        PyObject* bytes = PyObject_CallFunction(read, "k", output.GetCapacity());
        if (!bytes)
            return false;
        bool done = Copy(bytes, output);
        Py_DECREF(bytes);
        return done;
    }
    static bool Copy(PyObject* bytes, QelDataType::Binary& output)
    {
        // A str, None and any object without a simple buffer are each turned away with their own
        // TypeError. Anything that exposes one, such as bytes, bytearray or memoryview, is
        // accepted.
        if (PyUnicode_Check(bytes)) {
            PyErr_SetString(PyExc_TypeError, "read() returned str, not bytes: open the file in binary mode");
            return false;
        }
        if (bytes == Py_None) {
            // A non-blocking stream with nothing ready has no place here.
            PyErr_SetString(PyExc_TypeError, "read() returned None: the stream must be blocking");
            return false;
        }
        Py_buffer view;
        if (PyObject_GetBuffer(bytes, &view, PyBUF_SIMPLE) != 0) {
            PyErr_Format(PyExc_TypeError, "read() returned %.100s, not bytes", Py_TYPE(bytes)->tp_name);
            return false;
        }
        // A read(n) that returns more than n bytes is a ValueError rather than being cut short, so
        // no byte is silently dropped. The buffer view is released on both paths.
        bool fits = static_cast<unsigned long>(view.len) <= output.GetCapacity();
        if (fits) {
            std::memcpy(output.GetData(), view.buf, static_cast<std::size_t>(view.len));
            output.SetSize(static_cast<unsigned long>(view.len));
        } else {
            PyErr_SetString(PyExc_ValueError, "read() returned more bytes than asked for");
        }
        PyBuffer_Release(&view);
        return fits;
    }

    PyObject* read;
    PyObject* errorType;
    PyObject* errorValue;
    PyObject* errorTrace;
};

InputHolder::InputHolder(PyObject* input, bool textIsDocument)
    : owner(nullptr), buffer(), hasBuffer(false), descriptor(-1), isText(false), fileObjectSource(nullptr)
{
    // The order of the checks decides the kind. A str is a document when forced or when it looks
    // like one. Otherwise any object with a buffer is read in place, so bytes are always content
    // and never a path. Then a str or os.PathLike is opened as a path. Last, anything with read is
    // a file object.
    if (PyUnicode_Check(input) && (textIsDocument || LooksLikeDocument(input))) {
        Py_ssize_t length = 0;
        const char* text = PyUnicode_AsUTF8AndSize(input, &length);
        if (!text)
            throw py::error_already_set();
        // The reference keeps alive the UTF-8 form that PyUnicode_AsUTF8AndSize cached in the str,
        // which TextSource points into.
        Py_INCREF(input);
        owner = input;
        isText = true;
        source = new TextSource(text, static_cast<std::size_t>(length));
        return;
    }
    if (PyObject_CheckBuffer(input)) {
        // The view stays held until the destructor releases it, so the memory source can read it
        // without the GIL.
        if (PyObject_GetBuffer(input, &buffer, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        hasBuffer = true;
        source = Olvex::CreateMemorySource(buffer.buf, static_cast<unsigned long>(buffer.len));
        return;
    }
    if (PyUnicode_Check(input) || PyObject_HasAttrString(input, "__fspath__")) {
        PyObject* encoded = nullptr;
        if (!PyUnicode_FSConverter(input, &encoded))
            throw py::error_already_set();
        py::object encodedPath = py::reinterpret_steal<py::object>(encoded);
        const char* bytes = PyBytes_AS_STRING(encoded);
        // O_CLOEXEC keeps the descriptor out of child processes started while the parse runs.
        descriptor = open(bytes, O_RDONLY | O_CLOEXEC);
        struct stat status;
        // Opening a directory read-only can succeed, so fstat checks for one. It is then turned
        // into the same OSError, with EISDIR, that a failed open raises, naming the path the
        // caller gave.
        if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
            close(descriptor);
            descriptor = -1;
            errno = EISDIR;
        }
        if (descriptor < 0) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, input);
            throw py::error_already_set();
        }
        py::object decoded = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(bytes));
        // The decoded name is only for messages; path keeps the file system's own bytes.
        fileName = decoded ? decoded.cast<std::string>() : std::string(bytes);
        path = bytes;
        try {
            source = Olvex::CreateDescriptorSource(descriptor);
        } catch (const QelBase::Message& error) {
            // A constructor that throws runs no destructor, so the descriptor is closed here
            // before the message becomes an OSError.
            close(descriptor);
            descriptor = -1;
            PyErr_SetString(PyExc_OSError, error.what());
            throw py::error_already_set();
        }
        return;
    }
    PyObject* read = PyObject_GetAttrString(input, "read");
    if (!read) {
        // The AttributeError from the failed lookup is replaced by a TypeError that names every
        // accepted kind.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError,
                     "source must be a path, bytes-like object, str or binary file object, not %.100s",
                     Py_TYPE(input)->tp_name);
        throw py::error_already_set();
    }
    // The new source holds its own reference to read, so the lookup's reference is dropped right
    // after.
    fileObjectSource = new FileObjectSource(read);
    Py_DECREF(read);
    source = fileObjectSource;
}

InputHolder::~InputHolder()
{
    // The source is released first, because it may still point into the buffer, the str or the
    // descriptor released below.
    source = nullptr;
    if (hasBuffer)
        PyBuffer_Release(&buffer);
    Py_XDECREF(owner);
    if (descriptor >= 0)
        close(descriptor);
}

// Only file-object inputs can leave an error pending; every other kind returns false.
bool InputHolder::RestorePendingError() { return fileObjectSource && fileObjectSource->Restore(); }

} // namespace OlvexPython
