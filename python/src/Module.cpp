// The extension module olvex._olvex: its functions and the iterators that
// records and iterparse return. The iterators are plain CPython types, so
// that each next() costs no more than a list lookup; everything else goes
// through pybind11.

#include "DocumentStream.h"
#include "ObjectBuilders.h"
#include "RecordElements.h"

#include "Olvex/Initializer.h"
#include "Olvex/Version.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace OlvexPython {

void DefineWriter(py::module_& module);

namespace {

// How much of the document's events a stretch collects before they become
// Python objects: enough to spread the cost of releasing the GIL, and little
// enough that the tape and the objects made from it are still in the
// processor's cache when they are built and handed out (stretches of 8 to
// 32 KB build 10 to 20% faster than stretches of 256 KB).
constexpr std::size_t sStretchBytes = 16 * 1024;

// What both iterators share: the document, the objects made from its last
// stretch and the next of them to hand out.
struct IteratorState {
    std::unique_ptr<DocumentStream> stream;
    py::list ready;
    Py_ssize_t next = 0;
    bool ended = false;
    // Set while a stretch is read with the GIL released, when another
    // thread could call next() on the same iterator.
    bool busy = false;
};

// Hands out the next object, collecting stretches until one gives any.
// \param build Turns the tape into objects appended to the list.
template <class Build> PyObject* NextObject(IteratorState& state, Build build)
{
    if (state.busy) {
        PyErr_SetString(PyExc_ValueError, "iterator already executing");
        return nullptr;
    }
    struct Busy {
        bool& flag;
        explicit Busy(bool& busy) : flag(busy) { flag = true; }
        ~Busy() { flag = false; }
    } busy(state.busy);
    try {
        while (state.next >= PyList_GET_SIZE(state.ready.ptr())) {
            if (state.ended || !state.stream) {
                if (state.stream)
                    state.stream->RestoreError();
                state.stream.reset();
                return nullptr;
            }
            state.ready = py::list();
            state.next = 0;
            bool more = state.stream->Collect(sStretchBytes);
            // Every object a stretch makes stays alive until handed out, so
            // collections during the build would find nothing to free. The
            // GIL is held throughout, so no other thread sees the pause.
            int collecting = PyGC_Disable();
            bool built = build(state.stream->GetTape(), state.ready.ptr());
            if (collecting)
                PyGC_Enable();
            if (!built)
                throw py::error_already_set();
            state.ended = !more;
        }
    } catch (py::error_already_set& error) {
        state.stream.reset();
        state.ended = true;
        error.restore();
        return nullptr;
    } catch (const py::builtin_exception& error) {
        state.stream.reset();
        state.ended = true;
        error.set_error();
        return nullptr;
    }
    PyObject* object = PyList_GET_ITEM(state.ready.ptr(), state.next++);
    Py_INCREF(object);
    return object;
}

struct RecordIteratorObject {
    PyObject_HEAD
    IteratorState* state;
    RecordBuilder* builder;
};

struct EventIteratorObject {
    PyObject_HEAD
    IteratorState* state;
    EventBuilder* builder;
};

PyObject* RecordIteratorNext(PyObject* self)
{
    auto* iterator = reinterpret_cast<RecordIteratorObject*>(self);
    return NextObject(*iterator->state, [iterator](const EventTape& tape, PyObject* output) {
        return iterator->builder->Build(tape, output);
    });
}

void RecordIteratorDealloc(PyObject* self)
{
    auto* iterator = reinterpret_cast<RecordIteratorObject*>(self);
    PyTypeObject* type = Py_TYPE(self);
    delete iterator->state;
    delete iterator->builder;
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* EventIteratorNext(PyObject* self)
{
    auto* iterator = reinterpret_cast<EventIteratorObject*>(self);
    return NextObject(*iterator->state, [iterator](const EventTape& tape, PyObject* output) {
        return iterator->builder->Build(tape, output);
    });
}

void EventIteratorDealloc(PyObject* self)
{
    auto* iterator = reinterpret_cast<EventIteratorObject*>(self);
    PyTypeObject* type = Py_TYPE(self);
    delete iterator->state;
    delete iterator->builder;
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* EventIteratorRoot(PyObject* self, void*)
{
    auto* iterator = reinterpret_cast<EventIteratorObject*>(self);
    PyObject* root = iterator->state->ended ? iterator->builder->GetRoot() : nullptr;
    if (!root)
        Py_RETURN_NONE;
    Py_INCREF(root);
    return root;
}

PyGetSetDef sEventIteratorMembers[] = {
    {"root", EventIteratorRoot, nullptr,
     "The document element once every event has been read; None before.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot sRecordIteratorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(RecordIteratorDealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(RecordIteratorNext)},
    {Py_tp_doc, const_cast<char*>("The records of a document, as olvex.records returns them.")},
    {0, nullptr},
};

PyType_Slot sEventIteratorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(EventIteratorDealloc)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(EventIteratorNext)},
    {Py_tp_getset, sEventIteratorMembers},
    {Py_tp_doc, const_cast<char*>("The events of a document, as olvex.iterparse returns them.")},
    {0, nullptr},
};

PyType_Spec sRecordIteratorSpec = {"olvex.RecordIterator", sizeof(RecordIteratorObject), 0, Py_TPFLAGS_DEFAULT,
                                   sRecordIteratorSlots};
PyType_Spec sEventIteratorSpec = {"olvex.EventIterator", sizeof(EventIteratorObject), 0, Py_TPFLAGS_DEFAULT,
                                  sEventIteratorSlots};

PyTypeObject* gRecordIteratorType = nullptr;
PyTypeObject* gEventIteratorType = nullptr;

// Allocates an iterator of type with its state; the caller fills the builder.
template <class Object> Object* NewIterator(PyTypeObject* type, std::unique_ptr<DocumentStream> stream)
{
    auto* object = PyObject_New(Object, type);
    if (!object)
        throw py::error_already_set();
    object->state = new IteratorState();
    object->state->stream = std::move(stream);
    object->builder = nullptr;
    return object;
}

std::string TakeTag(const py::handle& tag)
{
    if (!PyUnicode_Check(tag.ptr()))
        throw py::type_error(std::string("tag must be a str, not ") + Py_TYPE(tag.ptr())->tp_name);
    std::string name = tag.cast<std::string>();
    if (name.empty())
        throw py::value_error("tag must not be empty");
    return name;
}

py::object Records(py::handle source, py::handle tag, bool asDict, bool textIsDocument, const py::dict& keywords)
{
    std::string name = TakeTag(tag);
    ReadOptions options = ReadOptions::FromKeywords(keywords);
    auto stream = std::make_unique<DocumentStream>(source.ptr(), textIsDocument, options, TapeMode::RECORDS, name);
    auto* iterator = NewIterator<RecordIteratorObject>(gRecordIteratorType, std::move(stream));
    iterator->builder = new RecordBuilder(asDict);
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(iterator));
}

py::object IterParse(py::handle source, py::handle events, py::handle tag, bool textIsDocument,
                     const py::dict& keywords)
{
    static const char* const sKnown[] = {"start", "end", "comment", "pi", "start-ns", "end-ns", "entity"};
    std::vector<std::string> wanted;
    if (events.is_none()) {
        wanted.push_back("end");
    } else {
        for (py::handle event : py::iter(events)) {
            if (!PyUnicode_Check(event.ptr()))
                throw py::type_error("events must be str");
            std::string name = event.cast<std::string>();
            bool known = false;
            for (const char* candidate : sKnown)
                known |= name == candidate;
            if (!known)
                throw py::value_error("unknown event '" + name + "'");
            wanted.push_back(name);
        }
    }
    std::string name = tag.is_none() ? std::string() : TakeTag(tag);
    ReadOptions options = ReadOptions::FromKeywords(keywords);
    auto stream = std::make_unique<DocumentStream>(source.ptr(), textIsDocument, options, TapeMode::EVENTS,
                                                   std::string());
    auto* iterator = NewIterator<EventIteratorObject>(gEventIteratorType, std::move(stream));
    iterator->builder = new EventBuilder(wanted, name);
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(iterator));
}

void Check(py::handle source, bool textIsDocument, const py::dict& keywords)
{
    ReadOptions options = ReadOptions::FromKeywords(keywords);
    DocumentStream stream(source.ptr(), textIsDocument, options, TapeMode::NOTHING, std::string());
    while (stream.Collect(sStretchBytes)) {
    }
    if (stream.RestoreError())
        throw py::error_already_set();
}

} // namespace

} // namespace OlvexPython

PYBIND11_MODULE(_olvex, module)
{
    using namespace OlvexPython;
    // The library stays started for as long as the interpreter runs.
    static Olvex::Initializer* sInitializer = new Olvex::Initializer();
    (void)sInitializer;
    InitializeElementTree();
    if (PyErr_Occurred() || !InitializeRecordElements(module.ptr()))
        throw py::error_already_set();
    gRecordIteratorType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&sRecordIteratorSpec));
    gEventIteratorType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&sEventIteratorSpec));
    if (!gRecordIteratorType || !gEventIteratorType)
        throw py::error_already_set();
    module.add_object("RecordIterator", reinterpret_cast<PyObject*>(gRecordIteratorType));
    module.add_object("EventIterator", reinterpret_cast<PyObject*>(gEventIteratorType));

    module.def("version", [] { return std::string(Olvex::GetVersion()); },
               "The version of the Olvex library the module runs with.");
    module.def("records", &Records, py::arg("source"), py::arg("tag"), py::arg("as_dict"),
               py::arg("text_is_document"), py::arg("options"), "See olvex.records.");
    module.def("iterparse", &IterParse, py::arg("source"), py::arg("events"), py::arg("tag"),
               py::arg("text_is_document"), py::arg("options"), "See olvex.iterparse.");
    DefineWriter(module);
    module.def("check", &Check, py::arg("source"), py::arg("text_is_document"), py::arg("options"),
               "See olvex.check.");
}
