#pragma once

// The inputs a Python caller may hand over, each turned into an Olvex
// source: a path (opened here, read without the interpreter), bytes-like
// objects and str (read in place), and binary file objects (read in chunks
// through their read method, taking the GIL for each call alone).

#include "Olvex/Source.h"
#include "Qel/QelBase.h"

#include <Python.h>

#include <string>

namespace OlvexPython {

// Thrown through the reader when a file object's read raised: the Python
// error waits in the InputHolder, to be raised again once the GIL is held.
struct PendingPythonError { };

// Holds what a source reads from for as long as the source is used. Built
// and destroyed with the GIL held.
class InputHolder {
public:
    // Takes source as one of the accepted kinds.
    // \param textIsDocument Whether a str is always the document itself (as
    // for fromstring), rather than a path unless it starts with "<".
    // \throws pybind11::error_already_set (TypeError, OSError and the like)
    // when source is none of them or a path cannot be opened.
    InputHolder(PyObject* source, bool textIsDocument);
    InputHolder(const InputHolder&) = delete;
    InputHolder& operator=(const InputHolder&) = delete;
    ~InputHolder();

    Olvex::Source& GetSource() { return *source; }
    // The path read, for error messages; empty for other inputs.
    const std::string& GetFileName() const { return fileName; }
    // The path opened, in the file system's bytes; empty for other inputs.
    const std::string& GetPath() const { return path; }
    // Whether the input is a str, whose encoding is always UTF-8 whatever
    // its declaration says.
    bool IsText() const { return isText; }
    // Raises the error a read left pending, if any. Needs the GIL.
    // \return Whether there was one.
    bool RestorePendingError();

private:
    QelBase::SmartPtrI<Olvex::Source> source;
    // The object read in place (bytes-like or str) and its buffer.
    PyObject* owner;
    Py_buffer buffer;
    bool hasBuffer;
    int descriptor;
    std::string fileName;
    std::string path;
    bool isText;
    class FileObjectSource* fileObjectSource;
};

} // namespace OlvexPython
