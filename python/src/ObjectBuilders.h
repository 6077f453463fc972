#pragma once

// The Python objects made from an event tape, with the GIL held: records
// (as the package's own elements, see RecordElements.h, or as xmltodict's
// dicts), and iterparse's events and tree, of the same elements. Names
// repeat, so each builder keeps their str objects; every other string is
// made once, straight from the tape's UTF-8.

#include "EventTape.h"

#include <Python.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace OlvexPython {

// What the builders take from xml.etree.ElementTree (the comment and
// instruction factories) and the strs they use, made once.
void InitializeElementTree();

// The str of each name seen, up to a bound, so that a document of ever new
// names does not grow it without end.
class NameCache {
public:
    NameCache() = default;
    NameCache(const NameCache&) = delete;
    NameCache& operator=(const NameCache&) = delete;
    ~NameCache();
    // \param prefix Put before the name ("@" for xmltodict's attributes).
    // \return A new reference; null with a Python error set.
    PyObject* Get(std::string_view name, std::string_view prefix = {});

private:
    // Keys point into the UTF-8 of the cached str, which lives as long.
    std::unordered_map<std::string_view, PyObject*> names;
};

// Makes str from the tape's UTF-8. \return A new reference or null.
PyObject* MakeString(std::string_view text);

// Builds the records of a tape (RECORDS mode) and appends them to a list:
// olvex.Element objects, or xmltodict's dicts.
class RecordBuilder {
public:
    explicit RecordBuilder(bool asDict) : asDict(asDict) { }
    // \return False with a Python error set.
    bool Build(const EventTape& tape, PyObject* output);

private:
    bool BuildDicts(const EventTape& tape, PyObject* output);

    bool asDict;
    NameCache names;
    NameCache keys;
};

// Builds the tree of a whole document (olvex.Element objects) across the
// tapes of its stretches and the events asked for (EVENTS mode), as
// ElementTree's iterparse does.
class EventBuilder {
public:
    // \param events The event names asked for, each one of "start", "end",
    // "comment", "pi", "start-ns", "end-ns", "entity".
    // \param tag Only start and end events of elements of this name; empty
    // for all.
    EventBuilder(const std::vector<std::string>& events, std::string tag);
    EventBuilder(const EventBuilder&) = delete;
    EventBuilder& operator=(const EventBuilder&) = delete;
    ~EventBuilder();
    // Appends (event, object) tuples to output. \return False with a Python
    // error set.
    bool Build(const EventTape& tape, PyObject* output);
    // The document element once it has started; a borrowed reference or null.
    PyObject* GetRoot() const { return root; }

private:
    bool Emit(PyObject* output, PyObject* event, PyObject* object);
    // Sets the text read since the last start or end tag as the open
    // element's text or the last ended one's tail.
    bool FlushText();
    bool Matches(std::string_view name) const { return tag.empty() || tag == name; }

    bool wantStart, wantEnd, wantComment, wantPi, wantStartNs, wantEndNs, wantEntity;
    std::string tag;
    NameCache names;
    // The open elements, each holding a reference.
    std::vector<PyObject*> stack;
    // The element that ended last at the current level, which text goes
    // after as its tail; null when text goes into the open element.
    PyObject* last;
    PyObject* root;
    std::string pendingText;
};

} // namespace OlvexPython
