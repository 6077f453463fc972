#pragma once

// The package's own element type, olvex.Element, for records and for
// iterparse's tree. The nodes of the elements read in one stretch are kept
// as a table over a copy of the stretch's bytes, shared by every element
// made from it; an element's attributes and a record's children become
// Python objects the first time they are asked for and stay, so an element
// reads and changes as ElementTree's does, while what is never asked for is
// never made. ElementTree's tostring, ElementPath and the writer take these
// elements as they take their own.

#include "EventTape.h"

#include <Python.h>

namespace OlvexPython {

class NameCache;
struct RecordStretch;

// Makes the type and adds it to the module as "Element".
// \return False with a Python error set.
bool InitializeRecordElements(PyObject* module);

// The elements of a tape in EVENTS mode, made one by one as the tree grows:
// each start tag's element, children appended and text set as they come.
// The elements share the tape's bytes, from which their attributes are made
// when first asked for.
class ElementStretch {
public:
    explicit ElementStretch(const EventTape& tape);
    ElementStretch(const ElementStretch&) = delete;
    ElementStretch& operator=(const ElementStretch&) = delete;
    ~ElementStretch();
    // Makes the element that starts at entries[index], without text, tail
    // or children, moving index to the last of its ATTRIBUTE entries.
    // \return A new reference, or null with a Python error set.
    PyObject* StartElement(const EventTape& tape, std::size_t& index, NameCache& names);

private:
    friend bool BuildRecordElements(const EventTape& tape, NameCache& names, PyObject* output);

    RecordStretch* stretch;
};

// Adds child (any element) after parent's last child. \return False with a
// Python error set.
bool AppendChild(PyObject* parent, PyObject* child);

// Sets an element's text, or its tail, to text, stolen.
void SetElementText(PyObject* element, bool tail, PyObject* text);

// Appends the records of a tape (RECORDS mode) to output as olvex.Element.
// \param names The str of each tag and attribute name, kept across stretches.
// \return False with a Python error set.
bool BuildRecordElements(const EventTape& tape, NameCache& names, PyObject* output);

} // namespace OlvexPython
