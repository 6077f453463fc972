#pragma once

// Records as elements of the package's own type, olvex.Element. The nodes
// of the records read in one stretch are kept as a table over a copy of the
// stretch's bytes, shared by every element made from it; an element's text,
// tail, attributes and children become Python objects the first time they
// are asked for and stay, so an element reads and changes as ElementTree's
// does, while what is never asked for is never made. ElementTree's tostring,
// ElementPath and the writer take these elements as they take their own.

#include "EventTape.h"

#include <Python.h>

namespace OlvexPython {

class NameCache;

// Makes the type and adds it to the module as "Element".
// \return False with a Python error set.
bool InitializeRecordElements(PyObject* module);

// Appends the records of a tape (RECORDS mode) to output as olvex.Element.
// \param names The str of each tag and attribute name, kept across stretches.
// \return False with a Python error set.
bool BuildRecordElements(const EventTape& tape, NameCache& names, PyObject* output);

} // namespace OlvexPython
