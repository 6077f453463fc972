// Records, dicts and iterparse's events made from event tapes.

#include "ObjectBuilders.h"

#include "RecordElements.h"

#include <iterator>

namespace OlvexPython {

namespace {

// From xml.etree.ElementTree, set once at import and kept for the
// interpreter's life: the factories of the comments and instructions that
// iterparse hands out.
PyObject* gComment = nullptr;
PyObject* gProcessingInstruction = nullptr;
// The strs the builders use every time, made once.
PyObject* gTextKey = nullptr;
// Each slot holds the interned str of the same slot of sEventNames, so EventIndex must list the
// events in that array's order.
PyObject* gEventNames[7] = {};
enum EventIndex { EVENT_START, EVENT_END, EVENT_COMMENT, EVENT_PI, EVENT_START_NS, EVENT_END_NS, EVENT_ENTITY };
const char* const sEventNames[7] = {"start", "end", "comment", "pi", "start-ns", "end-ns", "entity"};

// The bound on entries per NameCache: past it, Get still makes a str for every call but stores no
// more, so a document of ever new names costs a str per occurrence instead of memory that keeps
// growing.
constexpr std::size_t sNameCacheSize = 4096;

// Only space, tab, newline and carriage return, the characters XML counts as white space, with no
// dependence on locale.
bool IsSpace(char character) { return character == ' ' || character == '\t' || character == '\n' || character == '\r'; }

// Whitespace-only text comes out empty, so the "\n  " between child elements gives no "#text"
// entry.
std::string_view Strip(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// If any step fails, a Python error is left set and the globals made so far stay null; module
// import checks PyErr_Occurred right after this call. The references taken here are never
// released, which keeps them alive for the interpreter's life.
void InitializeElementTree()
{
    PyObject* module = PyImport_ImportModule("xml.etree.ElementTree");
    if (!module)
        return;
    gComment = PyObject_GetAttrString(module, "Comment");
    gProcessingInstruction = PyObject_GetAttrString(module, "ProcessingInstruction");
    Py_DECREF(module);
    gTextKey = PyUnicode_InternFromString("#text");
    for (std::size_t index = 0; index < std::size(sEventNames); ++index)
        gEventNames[index] = PyUnicode_InternFromString(sEventNames[index]);
}

PyObject* MakeString(std::string_view text)
{
    // With "strict", bytes that are not valid UTF-8 give null and a UnicodeDecodeError.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

NameCache::~NameCache()
{
    for (auto& item : names)
        Py_DECREF(item.second);
}

// A hit returns the cached str with a new reference. A miss builds prefix plus name and caches it,
// with the map holding a reference of its own, until the cache is full.
PyObject* NameCache::Get(std::string_view name, std::string_view prefix)
{
    // The key is the name with its prefix; the prefix is fixed per cache, so
    // the name alone tells entries apart.
    auto found = names.find(name);
    if (found != names.end()) {
        Py_INCREF(found->second);
        return found->second;
    }
    PyObject* text;
    if (prefix.empty()) {
        text = MakeString(name);
    } else {
        std::string joined;
        joined.reserve(prefix.size() + name.size());
        joined.append(prefix).append(name);
        text = MakeString(joined);
    }
    // Once the cache is full, or if making the str failed, the caller's reference is handed back
    // with nothing stored.
    if (!text || names.size() >= sNameCacheSize)
        return text;
    Py_ssize_t length = 0;
    // The UTF-8 is kept inside the str object, so the pointer stays valid for as long as the cache
    // holds its reference.
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &length);
    if (!utf8)
        return text;
    // The key skips the prefix: for prefix "@" and name "id", the str is "@id" and the key views
    // its last two bytes "id", matching later lookups by name alone.
    std::string_view key(utf8 + prefix.size(), static_cast<std::size_t>(length) - prefix.size());
    Py_INCREF(text);
    names.emplace(key, text);
    return text;
}

bool RecordBuilder::Build(const EventTape& tape, PyObject* output)
{
    // In RECORDS mode a record's START and END are on one tape, since Fill stops at a record's
    // end, so each Build call starts with no open element.
    return asDict ? BuildDicts(tape, output) : BuildRecordElements(tape, names, output);
}

namespace {

// An open element of a dict record: its dict once it needs one (attributes
// or children), and its text, joined from every run directly inside it.
struct DictFrame {
    PyObject* tag;
    PyObject* dict;
    std::string text;
};

// Adds a child's value under its tag, turning repeated tags into lists.
bool AddChild(DictFrame& parent, PyObject* tag, PyObject* value)
{
    // The dict is made only when first needed, so an element with text alone stays a plain str.
    if (!parent.dict && !(parent.dict = PyDict_New()))
        return false;
    // Borrowed reference; null with no error set means the tag is not there yet.
    PyObject* existing = PyDict_GetItemWithError(parent.dict, tag);
    if (!existing)
        return !PyErr_Occurred() && PyDict_SetItem(parent.dict, tag, value) == 0;
    // The values stored are only str, dict or None, so a list here is always one this function
    // made. For <a><b>1</b><b>2</b><b>3</b></a>, b becomes "1", then ["1", "2"], then ["1", "2",
    // "3"].
    if (PyList_CheckExact(existing))
        return PyList_Append(existing, value) == 0;
    PyObject* list = PyList_New(2);
    if (!list)
        return false;
    // PyList_SET_ITEM steals references, so both values get one first; the dict takes its own, and
    // the local one is dropped.
    Py_INCREF(existing);
    Py_INCREF(value);
    PyList_SET_ITEM(list, 0, existing);
    PyList_SET_ITEM(list, 1, value);
    int status = PyDict_SetItem(parent.dict, tag, list);
    Py_DECREF(list);
    return status == 0;
}

// The value of an element that ended: its dict, with "#text" when it has
// text beside attributes or children; its text alone; or None.
PyObject* FinishFrame(DictFrame& frame)
{
    // For <a> x <b/> y </a>, the joined text " x  y " strips to "x  y".
    std::string_view text = Strip(frame.text);
    if (!frame.dict) {
        if (text.empty())
            Py_RETURN_NONE;
        return MakeString(text);
    }
    PyObject* dict = frame.dict;
    // The dict's reference passes to the return value, so the frame no longer owns it.
    frame.dict = nullptr;
    if (!text.empty()) {
        PyObject* value = MakeString(text);
        if (!value || PyDict_SetItem(dict, gTextKey, value) != 0) {
            Py_XDECREF(value);
            Py_DECREF(dict);
            return nullptr;
        }
        Py_DECREF(value);
    }
    return dict;
}

} // namespace

// Each START pushes a frame that owns its tag; each END pops it, turns it into a value, and gives
// that value to its parent or, at the outermost level, to output as one record.
bool RecordBuilder::BuildDicts(const EventTape& tape, PyObject* output)
{
    const auto& entries = tape.GetEntries();
    std::vector<DictFrame> stack;
    bool good = true;
    for (std::size_t index = 0; good && index < entries.size(); ++index) {
        const TapeEntry& entry = entries[index];
        switch (entry.op) {
        case TapeOp::START: {
            PyObject* tag = names.Get(tape.First(entry));
            if (!tag) {
                good = false;
                break;
            }
            stack.push_back(DictFrame{tag, nullptr, std::string()});
            break;
        }
        case TapeOp::ATTRIBUTE: {
            // ATTRIBUTE entries follow their START, so there is always an open frame here.
            DictFrame& frame = stack.back();
            if (!frame.dict && !(frame.dict = PyDict_New())) {
                good = false;
                break;
            }
            // Attribute keys use their own cache because a cache's prefix is fixed: its entries
            // are told apart by the name alone.
            PyObject* key = keys.Get(tape.First(entry), "@");
            PyObject* value = key ? MakeString(tape.Second(entry)) : nullptr;
            good = value && PyDict_SetItem(frame.dict, key, value) == 0;
            Py_XDECREF(key);
            Py_XDECREF(value);
            break;
        }
        case TapeOp::TEXT: {
            std::string_view text = tape.First(entry);
            // Every run directly inside the element is joined, even those between children:
            // <a>x<b/>y</a> gives "xy".
            stack.back().text.append(text.data(), text.size());
            break;
        }
        case TapeOp::END: {
            PyObject* value = FinishFrame(stack.back());
            PyObject* tag = stack.back().tag;
            stack.pop_back();
            if (!value) {
                good = false;
            } else if (stack.empty()) {
                good = PyList_Append(output, value) == 0;
            } else {
                good = AddChild(stack.back(), tag, value);
            }
            Py_XDECREF(value);
            Py_DECREF(tag);
            break;
        }
        default:
            break;
        }
    }
    // Frames are left only when a step failed; their tags and any dicts are released here.
    for (DictFrame& frame : stack) {
        Py_DECREF(frame.tag);
        Py_XDECREF(frame.dict);
    }
    return good;
}

EventBuilder::EventBuilder(const std::vector<std::string>& events, std::string tagName)
    : wantStart(false), wantEnd(false), wantComment(false), wantPi(false), wantStartNs(false), wantEndNs(false),
      wantEntity(false), tag(std::move(tagName)), last(nullptr), root(nullptr)
{
    // Names outside the seven leave every flag false; IterParse rejects them before this point.
    for (const std::string& event : events) {
        wantStart |= event == "start";
        wantEnd |= event == "end";
        wantComment |= event == "comment";
        wantPi |= event == "pi";
        wantStartNs |= event == "start-ns";
        wantEndNs |= event == "end-ns";
        wantEntity |= event == "entity";
    }
}

EventBuilder::~EventBuilder()
{
    for (PyObject* element : stack)
        Py_DECREF(element);
    Py_XDECREF(last);
    Py_XDECREF(root);
}

bool EventBuilder::Emit(PyObject* output, PyObject* event, PyObject* object)
{
    // PyTuple_Pack takes its own references, so event and object stay owned by the caller.
    PyObject* pair = PyTuple_Pack(2, event, object);
    if (!pair)
        return false;
    int status = PyList_Append(output, pair);
    Py_DECREF(pair);
    return status == 0;
}

bool EventBuilder::FlushText()
{
    if (pendingText.empty())
        return true;
    PyObject* text = MakeString(pendingText);
    pendingText.clear();
    if (!text)
        return false;
    // Text after an ended element becomes that element's tail; otherwise it becomes the text of
    // the open element. Text is only gathered while an element is open, so stack is never empty
    // here while last is null.
    SetElementText(last ? last : stack.back(), last != nullptr, text);
    return true;
}

// stack, last, root and pendingText outlive the call, so an element can start on one stretch's
// tape and end on a later one.
bool EventBuilder::Build(const EventTape& tape, PyObject* output)
{
    const auto& entries = tape.GetEntries();
    ElementStretch elements(tape);
    bool good = true;
    for (std::size_t index = 0; good && index < entries.size(); ++index) {
        const TapeEntry& entry = entries[index];
        switch (entry.op) {
        case TapeOp::START: {
            // Text read before this tag belongs to the parent or to the previous sibling's tail,
            // so it is set before the new element exists.
            if (!FlushText()) {
                good = false;
                break;
            }
            std::string_view name = tape.First(entry);
            PyObject* element = elements.StartElement(tape, index, names);
            if (!element) {
                good = false;
                break;
            }
            // The first element with no parent becomes root, with an extra reference for the root
            // getter.
            if (!stack.empty()) {
                good = AppendChild(stack.back(), element);
            } else if (!root) {
                root = element;
                Py_INCREF(root);
            }
            stack.push_back(element);
            // A new element has no ended child yet, so the text that follows goes into it.
            Py_CLEAR(last);
            if (good && wantStart && Matches(name))
                good = Emit(output, gEventNames[EVENT_START], element);
            break;
        }
        case TapeOp::TEXT:
            // Text split by a comment or a processing instruction, which the
            // tree leaves out, joins as ElementTree's builder joins it.
            if (!stack.empty())
                pendingText.append(tape.First(entry));
            break;
        case TapeOp::END: {
            // Flushing before the pop puts the text into the ending element, or into the tail of
            // its last child.
            if (!FlushText()) {
                good = false;
                break;
            }
            PyObject* element = stack.back();
            stack.pop_back();
            // The stack's reference moves to last, and the previous last is released; text that
            // follows becomes this element's tail.
            Py_XSETREF(last, element);
            if (wantEnd && Matches(tape.First(entry)))
                good = Emit(output, gEventNames[EVENT_END], element);
            break;
        }
        case TapeOp::COMMENT: {
            if (!wantComment)
                break;
            PyObject* text = MakeString(tape.First(entry));
            // Comments and processing instructions are only emitted, never added to the tree.
            PyObject* comment = text ? PyObject_CallOneArg(gComment, text) : nullptr;
            good = comment && Emit(output, gEventNames[EVENT_COMMENT], comment);
            Py_XDECREF(text);
            Py_XDECREF(comment);
            break;
        }
        case TapeOp::PI: {
            if (!wantPi)
                break;
            PyObject* target = MakeString(tape.First(entry));
            PyObject* data = target ? MakeString(tape.Second(entry)) : nullptr;
            // Each step runs only if the one before succeeded, so any failure leaves null and
            // makes good false.
            PyObject* pi = data ? PyObject_CallFunctionObjArgs(gProcessingInstruction, target, data, nullptr) : nullptr;
            good = pi && Emit(output, gEventNames[EVENT_PI], pi);
            Py_XDECREF(target);
            Py_XDECREF(data);
            Py_XDECREF(pi);
            break;
        }
        case TapeOp::START_NS: {
            if (!wantStartNs)
                break;
            PyObject* prefix = MakeString(tape.First(entry));
            PyObject* uri = prefix ? MakeString(tape.Second(entry)) : nullptr;
            PyObject* pair = uri ? PyTuple_Pack(2, prefix, uri) : nullptr;
            Py_XDECREF(prefix);
            Py_XDECREF(uri);
            good = pair && Emit(output, gEventNames[EVENT_START_NS], pair);
            Py_XDECREF(pair);
            break;
        }
        case TapeOp::END_NS:
            if (wantEndNs)
                good = Emit(output, gEventNames[EVENT_END_NS], Py_None);
            break;
        case TapeOp::SKIPPED: {
            if (!wantEntity)
                break;
            PyObject* name = MakeString(tape.First(entry));
            good = name && Emit(output, gEventNames[EVENT_ENTITY], name);
            Py_XDECREF(name);
            break;
        }
        // RECORD_END and ATTRIBUTE entries give no event of their own.
        default:
            break;
        }
    }
    return good;
}

} // namespace OlvexPython
