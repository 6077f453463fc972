// olvex.Element: elements made lazily from the node table of their stretch.

#include "RecordElements.h"

#include "ObjectBuilders.h"

#include <structmember.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace OlvexPython {

// One element of a record as it sits in the stretch's table. It holds indexes and byte ranges into
// the stretch, and no Python object except its tag.
struct RecordNode {
    PyObject* tag; // held by the stretch
    // firstAttribute indexes the stretch's attributes, where a node's attributes sit in one run of
    // attributeCount entries.
    std::size_t firstAttribute, attributeCount;
    // A length of 0 is no text: None, as ElementTree gives.
    std::size_t textOffset, textLength;
    // These are offsets and lengths into the stretch's bytes, as the tape gave them. A tailLength
    // of 0 likewise reads as None.
    std::size_t tailOffset, tailLength;
    // The number of direct children. The first sits at the next index and the rest are reached
    // through nextSibling.
    std::size_t childCount;
    // The node's next sibling; 0 for none, since a sibling always comes
    // after the first node.
    std::size_t nextSibling;
};

// One attribute: its name object and where its value lies in the stretch's bytes.
struct RecordAttribute {
    PyObject* name; // held by the stretch
    std::size_t valueOffset, valueLength;
};

// Every node of the records of one stretch, in document order (a node's
// first child right after it), and the bytes they point into. Counted by
// the elements that may still make something from it, with the GIL held.
struct RecordStretch {
    // The count starts at 1 for the ElementStretch that builds the stretch. Each element made from
    // a node adds one until it has made everything it can.
    std::size_t references = 1;
    std::string bytes;
    std::vector<RecordNode> nodes;
    std::vector<RecordAttribute> attributes;

    RecordStretch() = default;
    RecordStretch(const RecordStretch&) = delete;
    RecordStretch& operator=(const RecordStretch&) = delete;
    // Each tag and attribute name holds one reference, dropped here, so the last Release must
    // happen with the GIL held.
    ~RecordStretch()
    {
        for (const RecordNode& node : nodes)
            Py_DECREF(node.tag);
        for (const RecordAttribute& attribute : attributes)
            Py_DECREF(attribute.name);
    }
    PyObject* MakeString(std::size_t offset, std::size_t length) const
    {
        return OlvexPython::MakeString(std::string_view(bytes.data() + offset, length));
    }
};

namespace {

void Release(RecordStretch* stretch)
{
    // The stretch is deleted once no holder and no element needs it. Callers null their own
    // pointer afterwards, so each reference is released only once.
    if (--stretch->references == 0)
        delete stretch;
}

// What of an element has been made from its node. Once everything has, the
// element lets go of its stretch.
enum : unsigned char { MADE_ATTRIB = 1, MADE_CHILDREN = 2, MADE_ALL = 3 };

struct ElementObject {
    PyObject_HEAD
    RecordStretch* stretch;
    // The node's index in the stretch's nodes, read only while stretch is non-null.
    std::size_t node;
    unsigned char made;
    // Made with the element: plain members, which the interpreter reads
    // without a call, where a getter would cost a call on every read.
    PyObject* tag;
    PyObject* text;
    PyObject* tail;
    // Each null until made; also null when there was nothing to make or
    // after the collector cleared a cycle, read then as an empty dict or an
    // empty list.
    PyObject* attrib;
    PyObject* children;
    PyObject* weakReferences;
};

// Both are set by InitializeRecordElements and kept from then on.
PyTypeObject* gElementType = nullptr;
// ElementTree's Element class, used to accept foreign elements and by makeelement.
PyObject* gElementTreeElement = nullptr;
// ElementPath's find, findall, findtext and iterfind, which take any object
// with ElementTree's interface.
PyObject* gPathFunctions[4] = {};
// Indexes gPathFunctions in the order of the names InitializeRecordElements looks up.
enum PathFunction { PATH_FIND, PATH_FINDALL, PATH_FINDTEXT, PATH_ITERFIND };

ElementObject* AsElement(PyObject* object) { return reinterpret_cast<ElementObject*>(object); }

// An exact type test is enough: the type lacks Py_TPFLAGS_BASETYPE, so it has no subclasses.
bool IsOwnElement(PyObject* object) { return Py_IS_TYPE(object, gElementType); }

PyObject* NewElement(RecordStretch* stretch, std::size_t node)
{
    const RecordNode& source = stretch->nodes[node];
    // text, tail and the element are made in a chain where each step runs only if the one before
    // succeeded. A single cleanup below then covers a failure at any of them.
    PyObject* text
        = source.textLength == 0 ? Py_NewRef(Py_None) : stretch->MakeString(source.textOffset, source.textLength);
    PyObject* tail = !text       ? nullptr
        : source.tailLength == 0 ? Py_NewRef(Py_None)
                                 : stretch->MakeString(source.tailOffset, source.tailLength);
    ElementObject* element = tail ? PyObject_GC_New(ElementObject, gElementType) : nullptr;
    if (!element) {
        Py_XDECREF(text);
        Py_XDECREF(tail);
        return nullptr;
    }
    // The element takes a reference to the stretch and hands it back at once when the node has
    // neither attributes nor children, so such leaves never keep the stretch alive. A node with 2
    // attributes and no children starts with made = MADE_CHILDREN and keeps the stretch until
    // attrib is first read.
    ++stretch->references;
    element->stretch = stretch;
    element->node = node;
    element->made = (source.attributeCount == 0 ? MADE_ATTRIB : 0) | (source.childCount == 0 ? MADE_CHILDREN : 0);
    element->tag = Py_NewRef(source.tag);
    element->text = text;
    element->tail = tail;
    element->attrib = element->children = nullptr;
    element->weakReferences = nullptr;
    if (element->made == MADE_ALL) {
        Release(stretch);
        element->stretch = nullptr;
    }
    // Tracking starts only when every field is set, so the collector never traverses a half-made
    // element.
    PyObject_GC_Track(element);
    return reinterpret_cast<PyObject*>(element);
}

// Every path that completes a part ends here. The null check keeps the stretch from being released
// twice when clear() or the collector came first.
void SetMade(ElementObject* element, unsigned char part)
{
    element->made |= part;
    if (element->made == MADE_ALL && element->stretch) {
        Release(element->stretch);
        element->stretch = nullptr;
    }
}

// Each returns a borrowed reference, or null with a Python error set.
PyObject* AttribOf(ElementObject* element)
{
    // The dict is made once from the node. Names are the stretch's shared objects and values are
    // made now. An equal name later in the node overwrites an earlier one.
    if (!(element->made & MADE_ATTRIB)) {
        const RecordStretch& stretch = *element->stretch;
        const RecordNode& node = stretch.nodes[element->node];
        PyObject* dict = PyDict_New();
        if (!dict)
            return nullptr;
        for (std::size_t index = 0; index < node.attributeCount; ++index) {
            const RecordAttribute& attribute = stretch.attributes[node.firstAttribute + index];
            PyObject* value = stretch.MakeString(attribute.valueOffset, attribute.valueLength);
            if (!value || PyDict_SetItem(dict, attribute.name, value) != 0) {
                Py_XDECREF(value);
                Py_DECREF(dict);
                return nullptr;
            }
            Py_DECREF(value);
        }
        element->attrib = dict;
        SetMade(element, MADE_ATTRIB);
    }
    // A null here means clear() or the collector emptied the dict. An empty one is made and kept,
    // so writes to the returned dict stay on the element; if PyDict_New fails, its error comes
    // back with the null.
    if (!element->attrib)
        element->attrib = PyDict_New();
    return element->attrib;
}

PyObject* ChildrenOf(ElementObject* element)
{
    // Children are made all at once. The first sits at the next index, and each later one at its
    // predecessor's nextSibling, which skips the predecessor's descendants. With nodes a(0), b(1),
    // c(2), d(3), c inside b and d after b, a's walk visits 1, then nodes[1].nextSibling = 3.
    if (!(element->made & MADE_CHILDREN)) {
        RecordStretch* stretch = element->stretch;
        std::size_t count = stretch->nodes[element->node].childCount;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
        if (!list)
            return nullptr;
        std::size_t node = element->node + 1;
        for (std::size_t index = 0; index < count; ++index) {
            // Each child takes its own reference to the stretch, so releasing this element's
            // reference in SetMade below cannot free the table the children still need.
            PyObject* child = NewElement(stretch, node);
            if (!child) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(index), child);
            node = stretch->nodes[node].nextSibling;
        }
        // The list is stored before SetMade, so nothing reads the stretch after it may have been
        // released.
        element->children = list;
        SetMade(element, MADE_CHILDREN);
    }
    if (!element->children)
        element->children = PyList_New(0);
    return element->children;
}

Py_ssize_t ChildCount(ElementObject* element)
{
    // This counts without making the list, which len() and the walks use to skip leaves.
    if (element->made & MADE_CHILDREN)
        return element->children ? PyList_GET_SIZE(element->children) : 0;
    return static_cast<Py_ssize_t>(element->stretch->nodes[element->node].childCount);
}

// Py_VISIT names its arguments visit and arg.
int ElementTraverse(PyObject* self, visitproc visit, void* arg)
{
    ElementObject* element = AsElement(self);
    // A heap type's instances hold a reference to it, so the type is visited too.
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(element->tag);
    Py_VISIT(element->text);
    Py_VISIT(element->tail);
    Py_VISIT(element->attrib);
    Py_VISIT(element->children);
    return 0;
}

int ElementClear(PyObject* self)
{
    ElementObject* element = AsElement(self);
    // MADE_ALL keeps every later read off the stretch. Afterwards attrib and the children read as
    // empty, while the tag, text and tail members raise AttributeError until set.
    if (element->stretch) {
        Release(element->stretch);
        element->stretch = nullptr;
    }
    element->made = MADE_ALL;
    Py_CLEAR(element->tag);
    Py_CLEAR(element->text);
    Py_CLEAR(element->tail);
    Py_CLEAR(element->attrib);
    Py_CLEAR(element->children);
    return 0;
}

void ElementDealloc(PyObject* self)
{
    PyTypeObject* type = Py_TYPE(self);
    // The element is untracked before its fields are cleared, so the collector cannot visit it
    // while it is being torn down. The trashcan bounds the C recursion when a deep chain of
    // elements is freed at once.
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, ElementDealloc) if (AsElement(self)->weakReferences) PyObject_ClearWeakRefs(self);
    ElementClear(self);
    type->tp_free(self);
    // The instance's reference to its heap type is dropped last, after the memory is freed.
    Py_DECREF(type);
    Py_TRASHCAN_END
}

PyObject* ElementRepr(PyObject* self)
{
    PyObject* tag = AsElement(self)->tag;
    // tag is null only after the collector cleared the element, and None stands in for it then.
    return PyUnicode_FromFormat("<Element %R at %p>", tag ? tag : Py_None, self);
}

// Attributes of the Python object.

PyObject* GetAttrib(PyObject* self, void*)
{
    PyObject* attrib = AttribOf(AsElement(self));
    return attrib ? Py_NewRef(attrib) : nullptr;
}

int SetAttrib(PyObject* self, PyObject* value, void*)
{
    // A null value means del: attrib may be replaced but not removed.
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "can't delete element attribute");
        return -1;
    }
    if (!PyDict_Check(value)) {
        PyErr_Format(PyExc_TypeError, "attrib must be dict, not %.100s", Py_TYPE(value)->tp_name);
        return -1;
    }
    ElementObject* element = AsElement(self);
    // The given dict is kept, not copied. Marking it made means the node's own attributes are
    // never made.
    Py_XSETREF(element->attrib, Py_NewRef(value));
    SetMade(element, MADE_ATTRIB);
    return 0;
}

PyGetSetDef sElementGetSets[] = {
    {"attrib", GetAttrib, SetAttrib, "The attributes, a dict from name to value.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// T_OBJECT_EX raises AttributeError for a null field instead of returning None. The
// __weaklistoffset__ entry is how a type made from a spec declares where its weak reference list
// lives.
PyMemberDef sElementMembers[] = {
    {"tag", T_OBJECT_EX, offsetof(ElementObject, tag), 0, "The element's name: a str, {uri}local with namespaces."},
    {"text", T_OBJECT_EX, offsetof(ElementObject, text), 0,
     "The text before the first child; None when there is none."},
    {"tail", T_OBJECT_EX, offsetof(ElementObject, tail), 0,
     "The text after the end tag up to the next tag; None when there is none."},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(ElementObject, weakReferences), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Sequence and mapping: the children.

Py_ssize_t ElementLength(PyObject* self) { return ChildCount(AsElement(self)); }

PyObject* ElementItem(PyObject* self, Py_ssize_t index)
{
    PyObject* children = ChildrenOf(AsElement(self));
    if (!children)
        return nullptr;
    if (index < 0 || index >= PyList_GET_SIZE(children)) {
        PyErr_SetString(PyExc_IndexError, "child index out of range");
        return nullptr;
    }
    return Py_NewRef(PyList_GET_ITEM(children, index));
}

PyObject* ElementSubscript(PyObject* self, PyObject* key)
{
    // An integer key is brought into range as a list would do it; -1 with 3 children becomes 2,
    // which ElementItem then checks. Slices and other keys go to the children list itself.
    if (PyIndex_Check(key)) {
        Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (index == -1 && PyErr_Occurred())
            return nullptr;
        return ElementItem(self, index < 0 ? index + ChildCount(AsElement(self)) : index);
    }
    PyObject* children = ChildrenOf(AsElement(self));
    return children ? PyObject_GetItem(children, key) : nullptr;
}

int ElementAssignSubscript(PyObject* self, PyObject* key, PyObject* value)
{
    // Any assignment makes the children list first and then edits it, so the change sticks. A null
    // value deletes.
    PyObject* children = ChildrenOf(AsElement(self));
    if (!children)
        return -1;
    return value ? PyObject_SetItem(children, key, value) : PyObject_DelItem(children, key);
}

int ElementAssignItem(PyObject* self, Py_ssize_t index, PyObject* value)
{
    // The sequence slot's index is boxed and sent through the mapping path, so both slots edit the
    // children the same way.
    PyObject* key = PyLong_FromSsize_t(index);
    if (!key)
        return -1;
    int status = ElementAssignSubscript(self, key, value);
    Py_DECREF(key);
    return status;
}

PyObject* ElementIter(PyObject* self)
{
    PyObject* children = ChildrenOf(AsElement(self));
    return children ? PyObject_GetIter(children) : nullptr;
}

// Methods.

PyObject* AttributePairs(PyObject* self, bool withValues)
{
    ElementObject* element = AsElement(self);
    // Once the dict exists it alone counts, since set or an assignment to attrib may have changed
    // it.
    if (element->made & MADE_ATTRIB) {
        PyObject* attrib = AttribOf(element);
        return !attrib ? nullptr : withValues ? PyDict_Items(attrib) : PyDict_Keys(attrib);
    }
    // Straight from the node, without the dict that attrib would make.
    const RecordStretch& stretch = *element->stretch;
    const RecordNode& node = stretch.nodes[element->node];
    // The made bits are left alone, so keys() and items() by themselves never let the stretch go.
    // On any failure the list is cleared, which ends the loop and becomes the null return with the
    // error set.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(node.attributeCount));
    for (std::size_t index = 0; list && index < node.attributeCount; ++index) {
        const RecordAttribute& attribute = stretch.attributes[node.firstAttribute + index];
        PyObject* item = nullptr;
        if (!withValues) {
            item = Py_NewRef(attribute.name);
        } else if (PyObject* value = stretch.MakeString(attribute.valueOffset, attribute.valueLength)) {
            if ((item = PyTuple_New(2))) {
                PyTuple_SET_ITEM(item, 0, Py_NewRef(attribute.name));
                PyTuple_SET_ITEM(item, 1, value);
            } else {
                Py_DECREF(value);
            }
        }
        if (!item)
            Py_CLEAR(list);
        else
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(index), item);
    }
    return list;
}

PyObject* ElementItems(PyObject* self, PyObject*) { return AttributePairs(self, true); }

PyObject* ElementKeys(PyObject* self, PyObject*) { return AttributePairs(self, false); }

PyObject* ElementGet(PyObject* self, PyObject* arguments, PyObject* keywords)
{
    static const char* sNames[] = {"key", "default", nullptr};
    PyObject* key = nullptr;
    PyObject* fallback = Py_None;
    if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "O|O:get", const_cast<char**>(sNames), &key, &fallback))
        return nullptr;
    ElementObject* element = AsElement(self);
    // A key of another type could run code that changes the element while
    // its node is read: the dict answers for it.
    if ((element->made & MADE_ATTRIB) || !PyUnicode_CheckExact(key)) {
        PyObject* attrib = AttribOf(element);
        PyObject* value = attrib ? PyDict_GetItemWithError(attrib, key) : nullptr;
        if (!value && PyErr_Occurred())
            return nullptr;
        return Py_NewRef(value ? value : fallback);
    }
    // The last of equal names wins, as it would in the dict.
    const RecordStretch& stretch = *element->stretch;
    const RecordNode& node = stretch.nodes[element->node];
    // Walking back from the last attribute gives the value the dict would hold. With a="1" and a
    // later a="2", get("a") returns "2".
    for (std::size_t index = node.attributeCount; index-- > 0;) {
        const RecordAttribute& attribute = stretch.attributes[node.firstAttribute + index];
        int equal = PyObject_RichCompareBool(attribute.name, key, Py_EQ);
        if (equal < 0)
            return nullptr;
        if (equal)
            return stretch.MakeString(attribute.valueOffset, attribute.valueLength);
    }
    return Py_NewRef(fallback);
}

PyObject* ElementSet(PyObject* self, PyObject* const* arguments, Py_ssize_t count)
{
    if (count != 2) {
        PyErr_Format(PyExc_TypeError, "set expected 2 arguments, got %zd", count);
        return nullptr;
    }
    // Writes go through the dict, which is first made from the node, so the node's other
    // attributes are kept.
    PyObject* attrib = AttribOf(AsElement(self));
    if (!attrib || PyDict_SetItem(attrib, arguments[0], arguments[1]) != 0)
        return nullptr;
    Py_RETURN_NONE;
}

bool CheckElement(PyObject* object)
{
    if (IsOwnElement(object))
        return true;
    // A foreign ElementTree Element, or a subclass of it, is accepted too. An error from the check
    // itself (-1) is passed on as it stands.
    int isElement = PyObject_IsInstance(object, gElementTreeElement);
    if (isElement == 0)
        PyErr_Format(PyExc_TypeError, "expected an Element, not %.200s", Py_TYPE(object)->tp_name);
    return isElement > 0;
}

PyObject* ElementAppend(PyObject* self, PyObject* child)
{
    // The child is checked before the list is made, so a rejected child leaves the element
    // untouched.
    PyObject* children = CheckElement(child) ? ChildrenOf(AsElement(self)) : nullptr;
    if (!children || PyList_Append(children, child) != 0)
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* ElementExtend(PyObject* self, PyObject* elements)
{
    PyObject* sequence = PySequence_Fast(elements, "expected a sequence of Elements");
    if (!sequence)
        return nullptr;
    PyObject* children = ChildrenOf(AsElement(self));
    bool good = children != nullptr;
    // The loop stops at the first child that is rejected or cannot be appended. Those appended
    // before it stay.
    for (Py_ssize_t index = 0; good && index < PySequence_Fast_GET_SIZE(sequence); ++index) {
        PyObject* child = PySequence_Fast_GET_ITEM(sequence, index);
        good = CheckElement(child) && PyList_Append(children, child) == 0;
    }
    Py_DECREF(sequence);
    if (!good)
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* ElementInsert(PyObject* self, PyObject* const* arguments, Py_ssize_t count)
{
    if (count != 2) {
        PyErr_Format(PyExc_TypeError, "insert expected 2 arguments, got %zd", count);
        return nullptr;
    }
    // PyList_Insert treats the index as list.insert does, so an index past either end adds the
    // child at that end.
    Py_ssize_t index = PyNumber_AsSsize_t(arguments[0], PyExc_OverflowError);
    if (index == -1 && PyErr_Occurred())
        return nullptr;
    PyObject* children = CheckElement(arguments[1]) ? ChildrenOf(AsElement(self)) : nullptr;
    if (!children || PyList_Insert(children, index, arguments[1]) != 0)
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* ElementRemove(PyObject* self, PyObject* child)
{
    PyObject* children = ChildrenOf(AsElement(self));
    if (!children)
        return nullptr;
    // Children are compared with ==, as list.remove does. The comparison may run Python code, so
    // the list's size is reread on each pass.
    for (Py_ssize_t index = 0; index < PyList_GET_SIZE(children); ++index) {
        PyObject* item = PyList_GET_ITEM(children, index);
        int equal = PyObject_RichCompareBool(item, child, Py_EQ);
        if (equal < 0)
            return nullptr;
        if (equal) {
            if (PySequence_DelItem(children, index) != 0)
                return nullptr;
            Py_RETURN_NONE;
        }
    }
    PyErr_SetString(PyExc_ValueError, "list.remove(x): x not in list");
    return nullptr;
}

PyObject* ElementClearMethod(PyObject* self, PyObject*)
{
    // Nothing is made for what is now empty: a null attrib or children
    // reads as an empty dict or list.
    ElementObject* element = AsElement(self);
    Py_CLEAR(element->attrib);
    Py_CLEAR(element->children);
    Py_XSETREF(element->text, Py_NewRef(Py_None));
    Py_XSETREF(element->tail, Py_NewRef(Py_None));
    // MADE_ALL drops the stretch, so a cleared element holds nothing of the record.
    SetMade(element, MADE_ALL);
    Py_RETURN_NONE;
}

// The open elements of a walk over a record: each with its children list
// and the next of them, held, since a walk may call Python code (a foreign
// element's own methods, a tag's comparison) that could drop them.
class WalkStack {
public:
    // element and children are owned references; next is the index of the child to hand out next.
    struct Frame {
        PyObject* element;
        PyObject* children;
        Py_ssize_t next;
    };
    WalkStack() = default;
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    ~WalkStack()
    {
        while (!frames.empty())
            Pop();
    }
    // \return False with a Python error set.
    // An element without children gets no list made for it: most are such.
    bool Push(PyObject* element)
    {
        // ChildCount is read first so a leaf is pushed with a null list, which NextChild treats as
        // having no children.
        PyObject* children = ChildCount(AsElement(element)) == 0 ? nullptr : ChildrenOf(AsElement(element));
        if (!children && PyErr_Occurred())
            return false;
        // The frame owns references to the element and its list, so Python code run during the
        // walk cannot free them.
        frames.push_back(Frame{Py_NewRef(element), Py_XNewRef(children), 0});
        return true;
    }
    void Pop()
    {
        Py_DECREF(frames.back().element);
        Py_XDECREF(frames.back().children);
        frames.pop_back();
    }
    bool Empty() const { return frames.empty(); }
    Frame& Top() { return frames.back(); }
    // The next child of the innermost element, a new reference; null when
    // its children are done.
    PyObject* NextChild()
    {
        Frame& top = frames.back();
        if (!top.children || top.next >= PyList_GET_SIZE(top.children))
            return nullptr;
        // next advances as the child is handed out, so the following call resumes after it.
        return Py_NewRef(PyList_GET_ITEM(top.children, top.next++));
    }

private:
    std::vector<Frame> frames;
};

// Appends every item of iterable to list. \return False with an error set.
bool Extend(PyObject* list, PyObject* iterable)
{
    // PySequence_List takes any iterable, including the iterators that iter and itertext return. A
    // null iterable means the call that made it failed, and its error is passed on. The slice
    // assignment at the end appends every item at once.
    PyObject* items = iterable ? PySequence_List(iterable) : nullptr;
    Py_ssize_t end = PyList_GET_SIZE(list);
    bool good = items && PyList_SetSlice(list, end, end, items) == 0;
    Py_XDECREF(items);
    return good;
}

// The element and its descendants named tag (all for null) in document
// order, walked with a stack of its own, so that a record nested deeper than
// the C stack allows is walked all the same. An element of another type
// among the children is walked by its own iter.
bool CollectDescendants(PyObject* root, PyObject* tag, PyObject* output)
{
    // Each own element is pushed after it is handled. A null element means taking the next child
    // of the innermost open element, popping that element when none is left. For r with children a
    // and b, and c inside a, the output is r, a, c, b.
    WalkStack stack;
    PyObject* element = Py_NewRef(root);
    while (element || !stack.Empty()) {
        if (!element) {
            if (!(element = stack.NextChild()))
                stack.Pop();
            continue;
        }
        bool good;
        if (IsOwnElement(element)) {
            PyObject* name = AsElement(element)->tag;
            // A null tag matches every element, and an element whose tag was cleared matches no
            // name.
            int matches = !tag ? 1 : name ? PyObject_RichCompareBool(name, tag, Py_EQ) : 0;
            good = matches >= 0 && (!matches || PyList_Append(output, element) == 0) && stack.Push(element);
        } else {
            // A foreign element's iter already yields itself and its descendants, so it is not
            // pushed.
            PyObject* found = PyObject_CallMethod(element, "iter", "O", tag ? tag : Py_None);
            good = Extend(output, found);
            Py_XDECREF(found);
        }
        Py_CLEAR(element);
        if (!good)
            return false;
    }
    return true;
}

// Appends text to output when it is a str that is not empty.
bool AddText(PyObject* output, PyObject* text)
{
    // None, texts that are not str and empty strings are skipped without error, and they give
    // true.
    return !text || !PyUnicode_Check(text) || PyUnicode_GET_LENGTH(text) == 0 || PyList_Append(output, text) == 0;
}

bool AddTail(PyObject* output, PyObject* element)
{
    if (IsOwnElement(element))
        return AddText(output, AsElement(element)->tail);
    // For a foreign element the attribute is looked up, and an error here ends the walk.
    PyObject* tail = PyObject_GetAttrString(element, "tail");
    bool good = tail && AddText(output, tail);
    Py_XDECREF(tail);
    return good;
}

// The texts of the element and its descendants in document order, as
// ElementTree's itertext gives them: an element whose tag is neither a str
// nor None (a comment, an instruction) gives none of its own.
bool CollectText(PyObject* root, PyObject* output)
{
    WalkStack stack;
    PyObject* element = Py_NewRef(root);
    // An element's text comes when it is reached, its children's texts next, and its tail once its
    // last child is done and it is popped. The root's tail is never added. For <r>A<b>B</b>C</r>
    // this gives A, B, C.
    while (element || !stack.Empty()) {
        bool good = true;
        if (!element) {
            if (!(element = stack.NextChild())) {
                // The element is held across Pop, which drops the frame's reference before its
                // tail is read.
                PyObject* done = Py_NewRef(stack.Top().element);
                stack.Pop();
                good = stack.Empty() || AddTail(output, done);
                Py_DECREF(done);
                if (!good)
                    return false;
            }
            continue;
        }
        if (!IsOwnElement(element)) {
            PyObject* texts = PyObject_CallMethod(element, "itertext", nullptr);
            good = Extend(output, texts) && (element == root || AddTail(output, element));
            Py_XDECREF(texts);
        } else {
            PyObject* tag = AsElement(element)->tag;
            // A tag that is set but is neither None nor a str, as ElementTree's Comment and
            // ProcessingInstruction make, gives no text and no children. Only its tail is kept,
            // and not even that for the root.
            if (tag && tag != Py_None && !PyUnicode_Check(tag)) {
                good = element == root || AddTail(output, element);
            } else {
                good = AddText(output, AsElement(element)->text) && stack.Push(element);
            }
        }
        Py_CLEAR(element);
        if (!good)
            return false;
    }
    return true;
}

PyObject* ElementIterMethod(PyObject* self, PyObject* arguments, PyObject* keywords)
{
    static const char* sNames[] = {"tag", nullptr};
    PyObject* tag = Py_None;
    if (!PyArg_ParseTupleAndKeywords(arguments, keywords, "|O:iter", const_cast<char**>(sNames), &tag))
        return nullptr;
    // None and "*" both mean every element, which the walk takes as a null tag.
    if (tag == Py_None || (PyUnicode_Check(tag) && PyUnicode_CompareWithASCIIString(tag, "*") == 0))
        tag = nullptr;
    // The whole walk is done now into a list, and an iterator over that list is returned, so later
    // changes to the tree do not change what it yields.
    PyObject* list = PyList_New(0);
    if (!list || !CollectDescendants(self, tag, list)) {
        Py_XDECREF(list);
        return nullptr;
    }
    PyObject* iterator = PyObject_GetIter(list);
    Py_DECREF(list);
    return iterator;
}

PyObject* ElementIterText(PyObject* self, PyObject*)
{
    PyObject* list = PyList_New(0);
    if (!list || !CollectText(self, list)) {
        Py_XDECREF(list);
        return nullptr;
    }
    PyObject* iterator = PyObject_GetIter(list);
    Py_DECREF(list);
    return iterator;
}

PyObject* CallPath(PathFunction function, PyObject* self, PyObject* arguments, PyObject* keywords)
{
    Py_ssize_t count = PyTuple_GET_SIZE(arguments);
    // ElementPath's functions take the element as their first argument. A new tuple is therefore
    // built with self ahead of the caller's arguments, and keywords pass through unchanged.
    PyObject* all = PyTuple_New(count + 1);
    if (!all)
        return nullptr;
    PyTuple_SET_ITEM(all, 0, Py_NewRef(self));
    for (Py_ssize_t index = 0; index < count; ++index)
        PyTuple_SET_ITEM(all, index + 1, Py_NewRef(PyTuple_GET_ITEM(arguments, index)));
    PyObject* result = PyObject_Call(gPathFunctions[function], all, keywords);
    Py_DECREF(all);
    return result;
}

PyObject* ElementFind(PyObject* self, PyObject* arguments, PyObject* keywords)
{
    return CallPath(PATH_FIND, self, arguments, keywords);
}

PyObject* ElementFindAll(PyObject* self, PyObject* arguments, PyObject* keywords)
{
    return CallPath(PATH_FINDALL, self, arguments, keywords);
}

PyObject* ElementFindText(PyObject* self, PyObject* arguments, PyObject* keywords)
{
    return CallPath(PATH_FINDTEXT, self, arguments, keywords);
}

PyObject* ElementIterFind(PyObject* self, PyObject* arguments, PyObject* keywords)
{
    return CallPath(PATH_ITERFIND, self, arguments, keywords);
}

// An element made from its parts rather than from a node: a copy, or one
// read back from a pickle. Steals nothing. \return A new reference or null.
PyObject* NewDetachedElement(PyObject* tag, PyObject* attrib, PyObject* text, PyObject* tail, PyObject* children)
{
    // Parts read from a pickle may be anything, so attrib and children are checked; tag, text and
    // tail are taken as they come.
    if (!PyDict_Check(attrib) || !PyList_Check(children)) {
        PyErr_SetString(PyExc_TypeError, "attrib must be a dict and children a list");
        return nullptr;
    }
    ElementObject* element = PyObject_GC_New(ElementObject, gElementType);
    if (!element)
        return nullptr;
    element->stretch = nullptr;
    element->node = 0;
    // With no stretch and every part made, the element never reads a node table.
    element->made = MADE_ALL;
    element->tag = Py_NewRef(tag);
    element->text = Py_NewRef(text);
    element->tail = Py_NewRef(tail);
    element->attrib = Py_NewRef(attrib);
    element->children = Py_NewRef(children);
    element->weakReferences = nullptr;
    PyObject_GC_Track(element);
    return reinterpret_cast<PyObject*>(element);
}

// The element's parts as a tuple (tag, attrib, text, tail, children).
PyObject* PartsOf(PyObject* self)
{
    ElementObject* element = AsElement(self);
    // Both are made so the tuple holds real containers, and the element keeps them made
    // afterwards. Fields cleared by the collector become None.
    PyObject* attrib = AttribOf(element);
    PyObject* children = attrib ? ChildrenOf(element) : nullptr;
    if (!children)
        return nullptr;
    auto part = [](PyObject* value) { return value ? value : Py_None; };
    // PyTuple_Pack takes its own references, so the tuple stays valid whatever the element does
    // later.
    return PyTuple_Pack(5, part(element->tag), attrib, part(element->text), part(element->tail), children);
}

PyObject* ElementCopy(PyObject* self, PyObject*)
{
    PyObject* parts = PartsOf(self);
    if (!parts)
        return nullptr;
    // The copy is shallow: the new element gets its own dict and list, holding the same tag,
    // values and child objects as the original.
    PyObject* attrib = PyDict_Copy(PyTuple_GET_ITEM(parts, 1));
    PyObject* children = attrib ? PySequence_List(PyTuple_GET_ITEM(parts, 4)) : nullptr;
    PyObject* copy = children ? NewDetachedElement(PyTuple_GET_ITEM(parts, 0), attrib, PyTuple_GET_ITEM(parts, 2),
                                                   PyTuple_GET_ITEM(parts, 3), children)
                              : nullptr;
    Py_DECREF(parts);
    Py_XDECREF(attrib);
    Py_XDECREF(children);
    return copy;
}

PyObject* ElementDeepCopy(PyObject* self, PyObject* memo)
{
    PyObject* parts = PartsOf(self);
    PyObject* module = parts ? PyImport_ImportModule("copy") : nullptr;
    // The whole parts tuple goes through copy.deepcopy with the caller's memo. This copies the
    // children, copies each shared object once and keeps cycles intact. The result's shape is
    // checked before use.
    PyObject* copied = module ? PyObject_CallMethod(module, "deepcopy", "OO", parts, memo) : nullptr;
    PyObject* copy = copied && PyTuple_Check(copied) && PyTuple_GET_SIZE(copied) == 5
        ? NewDetachedElement(PyTuple_GET_ITEM(copied, 0), PyTuple_GET_ITEM(copied, 1), PyTuple_GET_ITEM(copied, 2),
                             PyTuple_GET_ITEM(copied, 3), PyTuple_GET_ITEM(copied, 4))
        : nullptr;
    Py_XDECREF(parts);
    Py_XDECREF(module);
    Py_XDECREF(copied);
    return copy;
}

// Pickled as its parts, read back by olvex._olvex.element_from_parts.
PyObject* ElementReduce(PyObject* self, PyObject*)
{
    PyObject* parts = PartsOf(self);
    PyObject* module = parts ? PyImport_ImportModule("olvex._olvex") : nullptr;
    PyObject* rebuild = module ? PyObject_GetAttrString(module, "element_from_parts") : nullptr;
    // This is the (callable, arguments) pair that pickle calls back as element_from_parts(*parts).
    PyObject* reduced = rebuild ? PyTuple_Pack(2, rebuild, parts) : nullptr;
    Py_XDECREF(parts);
    Py_XDECREF(module);
    Py_XDECREF(rebuild);
    return reduced;
}

PyObject* ElementMakeElement(PyObject*, PyObject* const* arguments, Py_ssize_t count)
{
    if (count != 2) {
        PyErr_Format(PyExc_TypeError, "makeelement expected 2 arguments, got %zd", count);
        return nullptr;
    }
    if (!PyDict_Check(arguments[1])) {
        PyErr_Format(PyExc_TypeError, "attrib must be dict, not %.100s", Py_TYPE(arguments[1])->tp_name);
        return nullptr;
    }
    // The dict is copied so the new element does not share the caller's dict. The element made is
    // ElementTree's own Element, not an olvex.Element.
    PyObject* attributes = PyDict_Copy(arguments[1]);
    if (!attributes)
        return nullptr;
    PyObject* element = PyObject_CallFunctionObjArgs(gElementTreeElement, arguments[0], attributes, nullptr);
    Py_DECREF(attributes);
    return element;
}

template <class Function> PyCFunction AsMethod(Function function)
{
    // Casting through a generic function pointer lets functions of other signatures fill the
    // PyCFunction slot. The flags beside each entry tell the interpreter how to call them.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef sElementMethods[] = {
    {"get", AsMethod(ElementGet), METH_VARARGS | METH_KEYWORDS,
     "get(key, default=None)\n--\n\nThe value of attribute key; default when there is none."},
    {"set", AsMethod(ElementSet), METH_FASTCALL, "set(key, value)\n--\n\nSets attribute key to value."},
    {"keys", ElementKeys, METH_NOARGS, "keys()\n--\n\nThe attribute names, a list in document order."},
    {"items", ElementItems, METH_NOARGS,
     "items()\n--\n\nThe attributes as (name, value) pairs, a list in document order."},
    {"append", ElementAppend, METH_O, "append(subelement)\n--\n\nAdds subelement after the last child."},
    {"extend", ElementExtend, METH_O, "extend(elements)\n--\n\nAdds each of elements after the last child."},
    {"insert", AsMethod(ElementInsert), METH_FASTCALL,
     "insert(index, subelement)\n--\n\nPuts subelement before the child at index."},
    {"remove", ElementRemove, METH_O, "remove(subelement)\n--\n\nTakes out the first child equal to subelement."},
    {"clear", ElementClearMethod, METH_NOARGS,
     "clear()\n--\n\nDrops the attributes, text, tail and children, freeing what they held."},
    {"iter", AsMethod(ElementIterMethod), METH_VARARGS | METH_KEYWORDS,
     "iter(tag=None)\n--\n\nThe element and its descendants in document order; only those named tag when it "
     "is given and not \"*\"."},
    {"itertext", ElementIterText, METH_NOARGS,
     "itertext()\n--\n\nThe text of the element and its descendants in document order, tails included."},
    {"find", AsMethod(ElementFind), METH_VARARGS | METH_KEYWORDS,
     "find(path, namespaces=None)\n--\n\nThe first element that ElementTree's path matches, or None."},
    {"findall", AsMethod(ElementFindAll), METH_VARARGS | METH_KEYWORDS,
     "findall(path, namespaces=None)\n--\n\nEvery element that ElementTree's path matches, a list."},
    {"findtext", AsMethod(ElementFindText), METH_VARARGS | METH_KEYWORDS,
     "findtext(path, default=None, namespaces=None)\n--\n\nThe text of the first element the path matches "
     "(\"\" when it has none); default when none matches."},
    {"iterfind", AsMethod(ElementIterFind), METH_VARARGS | METH_KEYWORDS,
     "iterfind(path, namespaces=None)\n--\n\nThe elements that ElementTree's path matches, an iterator."},
    {"makeelement", AsMethod(ElementMakeElement), METH_FASTCALL,
     "makeelement(tag, attrib)\n--\n\nA new xml.etree.ElementTree.Element, as SubElement makes through it."},
    {"__copy__", ElementCopy, METH_NOARGS,
     "__copy__()\n--\n\nA new element with the same parts; the children "
     "are shared."},
    {"__deepcopy__", ElementDeepCopy, METH_O, "__deepcopy__(memo)\n--\n\nA new element with copies of every part."},
    {"__reduce__", ElementReduce, METH_NOARGS, "__reduce__()\n--\n\nPickles the element as its parts."},
    {nullptr, nullptr, 0, nullptr},
};

// Both the sequence and the mapping slots are filled, so len(), indexes and slices all reach the
// children.
PyType_Slot sElementSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(ElementDealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(ElementTraverse)},
    {Py_tp_clear, reinterpret_cast<void*>(ElementClear)},
    {Py_tp_repr, reinterpret_cast<void*>(ElementRepr)},
    {Py_tp_iter, reinterpret_cast<void*>(ElementIter)},
    {Py_tp_getset, sElementGetSets},
    {Py_tp_members, sElementMembers},
    {Py_tp_methods, sElementMethods},
    {Py_sq_length, reinterpret_cast<void*>(ElementLength)},
    {Py_sq_item, reinterpret_cast<void*>(ElementItem)},
    {Py_sq_ass_item, reinterpret_cast<void*>(ElementAssignItem)},
    {Py_mp_length, reinterpret_cast<void*>(ElementLength)},
    {Py_mp_subscript, reinterpret_cast<void*>(ElementSubscript)},
    {Py_mp_ass_subscript, reinterpret_cast<void*>(ElementAssignSubscript)},
    {Py_tp_doc,
     const_cast<char*>(
         "An element read by olvex, with xml.etree.ElementTree.Element's interface: tag, attrib, text, tail, the "
         "children by index and iteration, get, set, keys, items, append, extend, insert, remove, clear, "
         "iter, itertext, find, findall, findtext and iterfind. xml.etree.ElementTree.tostring writes it. "
         "Its parts become Python objects when first read. Made by olvex's readers only.")},
    {0, nullptr},
};

// DISALLOW_INSTANTIATION stops olvex.Element() from Python, so elements come only from NewElement
// and NewDetachedElement.
PyType_Spec sElementSpec = {"olvex.Element", sizeof(ElementObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION, sElementSlots};

PyObject* ElementFromParts(PyObject*, PyObject* const* arguments, Py_ssize_t count)
{
    // Pickle calls back with exactly the five parts that PartsOf packed.
    if (count != 5) {
        PyErr_Format(PyExc_TypeError, "element_from_parts expected 5 arguments, got %zd", count);
        return nullptr;
    }
    return NewDetachedElement(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4]);
}

PyMethodDef sFromParts = {"element_from_parts", AsMethod(ElementFromParts), METH_FASTCALL,
                          "element_from_parts(tag, attrib, text, tail, children)\n--\n\nAn olvex.Element made "
                          "from its parts, as a pickle reads one back."};

} // namespace

bool InitializeRecordElements(PyObject* module)
{
    // Each step runs only if the one before succeeded. On any failure false is returned with the
    // Python error set.
    PyObject* tree = PyImport_ImportModule("xml.etree.ElementTree");
    gElementTreeElement = tree ? PyObject_GetAttrString(tree, "Element") : nullptr;
    Py_XDECREF(tree);
    PyObject* path = gElementTreeElement ? PyImport_ImportModule("xml.etree.ElementPath") : nullptr;
    static const char* const sPathNames[4] = {"find", "findall", "findtext", "iterfind"};
    for (int index = 0; path && index < 4; ++index)
        if (!(gPathFunctions[index] = PyObject_GetAttrString(path, sPathNames[index])))
            Py_CLEAR(path);
    if (!path)
        return false;
    Py_DECREF(path);
    gElementType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&sElementSpec));
    PyObject* name = gElementType ? PyModule_GetNameObject(module) : nullptr;
    // The function is bound with the module's name, so it reports that module as its home.
    PyObject* fromParts = name ? PyCFunction_NewEx(&sFromParts, nullptr, name) : nullptr;
    Py_XDECREF(name);
    // PyModule_AddObjectRef takes its own references, so the local ones are dropped either way.
    bool good = fromParts && PyModule_AddObjectRef(module, "element_from_parts", fromParts) == 0
        && PyModule_AddObjectRef(module, "Element", reinterpret_cast<PyObject*>(gElementType)) == 0;
    Py_XDECREF(fromParts);
    return good;
}

ElementStretch::ElementStretch(const EventTape& tape) : stretch(new RecordStretch())
{
    // The stretch keeps its own copy of the tape's bytes, since every offset in its nodes points
    // into them.
    stretch->bytes = tape.GetBytes();
}

// Only the builder's reference is dropped here; the stretch lives on while elements still hold
// one.
ElementStretch::~ElementStretch() { Release(stretch); }

PyObject* ElementStretch::StartElement(const EventTape& tape, std::size_t& index, NameCache& names)
{
    const auto& entries = tape.GetEntries();
    PyObject* tag = names.Get(tape.First(entries[index]));
    if (!tag)
        return nullptr;
    std::size_t node = stretch->nodes.size();
    // The node's attributes start at the current end of the attribute table. The loop then takes
    // in the ATTRIBUTE entries that follow and advances index to the last one used.
    stretch->nodes.push_back(RecordNode{tag, stretch->attributes.size(), 0, 0, 0, 0, 0, 0, 0});
    while (index + 1 < entries.size() && entries[index + 1].op == TapeOp::ATTRIBUTE) {
        const TapeEntry& entry = entries[++index];
        PyObject* name = names.Get(tape.First(entry));
        // A failed name lookup leaves the node and its tag in the table, where the stretch's
        // destructor releases them.
        if (!name)
            return nullptr;
        stretch->attributes.push_back(RecordAttribute{name, entry.secondOffset, entry.secondLength});
        ++stretch->nodes[node].attributeCount;
    }
    return NewElement(stretch, node);
}

bool AppendChild(PyObject* parent, PyObject* child)
{
    // The parent's children are first made from its node, so the appended child lands after them.
    PyObject* children = ChildrenOf(AsElement(parent));
    return children && PyList_Append(children, child) == 0;
}

void SetElementText(PyObject* element, bool tail, PyObject* text)
{
    // Takes over the reference to text and drops the value it replaces.
    Py_XSETREF(tail ? AsElement(element)->tail : AsElement(element)->text, text);
}

bool BuildRecordElements(const EventTape& tape, NameCache& names, PyObject* output)
{
    const auto& entries = tape.GetEntries();
    // One pass fills the node table in document order. Each record becomes a single element whose
    // descendants are made from the table only when read.
    ElementStretch holder(tape);
    RecordStretch* stretch = holder.stretch;
    // The open nodes, and the last child of each so far (0 for none).
    std::vector<std::size_t> open;
    // Node 0 is never anyone's child, so 0 can mean none here.
    std::vector<std::size_t> lastChild;
    // The node that ended last, whose tail text after it is; none once a
    // start tag follows.
    std::size_t ended = 0;
    bool hasEnded = false;
    bool good = true;
    for (std::size_t index = 0; good && index < entries.size(); ++index) {
        const TapeEntry& entry = entries[index];
        std::vector<RecordNode>& nodes = stretch->nodes;
        switch (entry.op) {
        case TapeOp::START: {
            PyObject* tag = names.Get(tape.First(entry));
            if (!tag) {
                good = false;
                break;
            }
            std::size_t node = nodes.size();
            nodes.push_back(RecordNode{tag, stretch->attributes.size(), 0, 0, 0, 0, 0, 0, 0});
            // A start tag under an open node adds to its parent's count and is linked from its
            // previous sibling. START a, START b, END, START c makes a.childCount 2 and sets
            // b.nextSibling to c's index.
            if (!open.empty()) {
                ++nodes[open.back()].childCount;
                if (lastChild.back() != 0)
                    nodes[lastChild.back()].nextSibling = node;
                lastChild.back() = node;
            }
            open.push_back(node);
            lastChild.push_back(0);
            hasEnded = false;
            break;
        }
        case TapeOp::ATTRIBUTE: {
            PyObject* name = names.Get(tape.First(entry));
            if (!name) {
                good = false;
                break;
            }
            stretch->attributes.push_back(RecordAttribute{name, entry.secondOffset, entry.secondLength});
            ++nodes[open.back()].attributeCount;
            break;
        }
        case TapeOp::TEXT: {
            // Text after an END is the tail of the node that ended; otherwise it is the text of
            // the innermost open node. START a, TEXT x, START b, END, TEXT y, END gives a.text x
            // and b.tail y.
            RecordNode& node = nodes[hasEnded ? ended : open.back()];
            (hasEnded ? node.tailOffset : node.textOffset) = entry.firstOffset;
            (hasEnded ? node.tailLength : node.textLength) = entry.firstLength;
            break;
        }
        case TapeOp::END:
            ended = open.back();
            hasEnded = true;
            open.pop_back();
            lastChild.pop_back();
            break;
        case TapeOp::RECORD_END: {
            // The node that ended last is the record's outermost one. Its element, and the
            // elements made from it, keep the stretch once the holder lets go.
            PyObject* record = NewElement(stretch, ended);
            good = record && PyList_Append(output, record) == 0;
            Py_XDECREF(record);
            hasEnded = false;
            break;
        }
        default: break;
        }
    }
    // On failure the loop has stopped with the Python error set, and records appended before it
    // stay in output.
    return good;
}

} // namespace OlvexPython
