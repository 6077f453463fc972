// olvex.XMLWriter: XML written through the library's UTF-8 writer, which
// checks every call, to a file (replaced whole at the end, or left as it was
// after an error) or to a binary file object (written in blocks as the
// output grows), so a document of any size streams out.

#include "Olvex/Exception.h"
#include "Olvex/UTF8FileDestination.h"
#include "Olvex/UTF8Writer.h"
#include "Qel/QelSynch.h"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace py = pybind11;

namespace OlvexPython {

namespace {

// Collects the output and hands it to the file object's write in blocks.
// Writer calls hold the GIL, so the write is called directly.
class FileObjectDestination : public Olvex::UTF8Destination, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // write is the file object's bound write method, held for as long as the destination lives,
    // and called with the GIL held.
    explicit FileObjectDestination(py::object writeMethod) : write(std::move(writeMethod)) { }
    // Output is gathered in pending and handed on only once at least 64 KiB has built up, so the
    // file object gets few, large writes; for example, two 40 KiB chunks make one write of 80 KiB.
    void OutputChunk(const char* data, unsigned long length) override
    {
        pending.append(data, length);
        if (pending.size() >= sBlockSize)
            Flush();
    }
    // Sends whatever is pending as one bytes object; with nothing pending, write is not called at
    // all.
    void Flush()
    {
        if (pending.empty())
            return;
        py::bytes block(pending);
        // pending is emptied before write is called, so if write raises, nothing is left pending.
        pending.clear();
        write(block);
    }

private:
    static constexpr std::size_t sBlockSize = 64 * 1024;
    py::object write;
    std::string pending;
};

// A member of xml.etree.ElementTree, kept for the interpreter's life: a
// static py::object would be released after the interpreter is gone.
PyObject* ElementTreeMember(const char* name)
{
    // release() gives up ownership, so this reference is never dropped; Write compares tags
    // against the returned pointer by identity.
    return py::object(py::module_::import("xml.etree.ElementTree").attr(name)).release().ptr();
}

class XMLWriter {
public:
    // A str, bytes or os.PathLike target becomes a file destination; any other object with a write
    // attribute becomes a file-object destination; anything else raises TypeError.
    XMLWriter(py::object target, bool indent) : fileDestination(nullptr), objectDestination(nullptr), closed(false)
    {
        if (PyUnicode_Check(target.ptr()) || PyBytes_Check(target.ptr()) || py::hasattr(target, "__fspath__")) {
            PyObject* encoded = nullptr;
            // PyUnicode_FSConverter encodes the path to filesystem bytes; on failure it leaves a
            // Python error set, which is rethrown.
            if (!PyUnicode_FSConverter(target.ptr(), &encoded))
                throw py::error_already_set();
            // Steals the converted bytes, so they are released when the constructor ends, after
            // the destination has been made from them.
            py::object path = py::reinterpret_steal<py::object>(encoded);
            try {
                fileDestination = Olvex::CreateUTF8FileDestination(PyBytes_AS_STRING(encoded), false);
            } catch (const QelBase::Message& error) {
                throw py::value_error(error.what());
            }
            writer = Olvex::CreateUTF8Writer(fileDestination.Get());
        } else if (py::hasattr(target, "write")) {
            objectDestination = new FileObjectDestination(target.attr("write"));
            writer = Olvex::CreateUTF8Writer(objectDestination.Get());
        } else {
            throw py::type_error(std::string("target must be a path or a binary file object, not ") +
                                 Py_TYPE(target.ptr())->tp_name);
        }
        // Well-formedness checks and namespace processing are always on; only indentation depends
        // on the caller.
        writer->RequireWellFormedness(true);
        writer->ProcessNamespaces(true);
        writer->EnableIndent(indent);
    }

    // Attribute keys and values are each passed through str(), so a non-string value is written as
    // its str form.
    void Start(const std::string& tag, py::object attributes)
    {
        Call([&] {
            writer->StartElement(tag.c_str());
            if (!attributes.is_none())
                for (auto item : py::cast<py::dict>(attributes))
                    writer->Attribute(py::str(item.first).cast<std::string>().c_str(),
                                      py::str(item.second).cast<std::string>().c_str());
        });
        // The tag is pushed only after the writer has accepted the element; a rejected start
        // leaves open unchanged.
        open.push_back(tag);
    }
    void End(py::object tag)
    {
        // These checks use this object's own stack, so a bad end raises before anything reaches
        // the writer.
        if (open.empty())
            throw py::value_error("Extra closing tag");
        if (!tag.is_none() && tag.cast<std::string>() != open.back())
            throw py::value_error("Non-matching closing tag");
        Call([&] { writer->EndElement(open.back().c_str()); });
        open.pop_back();
    }
    void Text(const std::string& text) { Call([&] { writer->Characters(text.c_str()); }); }
    void Comment(const std::string& text) { Call([&] { writer->Comment(text.c_str()); }); }
    void ProcessingInstruction(const std::string& target, const std::string& data)
    {
        Call([&] { writer->ProcessingInstruction(target.c_str(), data.c_str()); });
    }
    // End is given None, so it closes exactly the element that Start opened.
    void Element(const std::string& tag, py::object attributes, py::object text)
    {
        Start(tag, attributes);
        if (!text.is_none())
            Text(text.cast<std::string>());
        End(py::none());
    }
    // An ElementTree element with its content and tail, comments and
    // processing instructions included.
    void Write(py::handle element)
    {
        // These are looked up once, on the first Write; ElementTree marks comment and
        // processing-instruction nodes by using these factory functions as their tag, so an
        // identity test finds them.
        static PyObject* sComment = ElementTreeMember("Comment");
        static PyObject* sPi = ElementTreeMember("ProcessingInstruction");
        py::object tag = element.attr("tag");
        py::object text = element.attr("text");
        if (tag.ptr() == sComment) {
            Comment(text.is_none() ? std::string() : text.cast<std::string>());
        } else if (tag.ptr() == sPi) {
            std::string whole = text.is_none() ? std::string() : text.cast<std::string>();
            // The text is split at its first space: "xml-stylesheet href='a'" gives target
            // "xml-stylesheet" and data "href='a'"; with no space, the whole text is the target
            // and the data is empty.
            std::size_t space = whole.find(' ');
            ProcessingInstruction(whole.substr(0, space), space == std::string::npos ? "" : whole.substr(space + 1));
        } else {
            Start(py::str(tag).cast<std::string>(), element.attr("attrib"));
            if (!text.is_none())
                Text(text.cast<std::string>());
            // Children are written recursively; each one writes its own tail after itself.
            for (py::handle child : element)
                Write(child);
            End(py::none());
        }
        // The tail follows every kind of node, comments and processing instructions included.
        py::object tail = element.attr("tail");
        if (!tail.is_none())
            Text(tail.cast<std::string>());
    }
    // Ends the document: every element must be closed, else the document is
    // given up. The file takes its new content here.
    void Close()
    {
        // Closing twice is allowed, and the second call does nothing.
        if (closed)
            return;
        // The file is discarded before the error is raised; the message names the innermost
        // element still open.
        if (!open.empty()) {
            Abandon();
            throw py::value_error("Element '" + open.back() + "' is not closed");
        }
        // If the flush or the commit raises, closed stays false.
        Call([&] {
            if (objectDestination)
                objectDestination->Flush();
            if (fileDestination)
                fileDestination->Commit();
        });
        closed = true;
    }
    // After an error in the with block: the file is left as it was.
    void Abandon()
    {
        // closed is set first, so every later call through Call raises; blocks already handed to a
        // file object stay written, and only what is pending is sent.
        closed = true;
        if (fileDestination)
            fileDestination->Discard();
        else if (objectDestination)
            objectDestination->Flush();
    }

private:
    // Every writer operation goes through here: it is refused once the writer is closed, and the
    // library's Message errors become ValueError carrying the library's text.
    template <class Function> void Call(Function function)
    {
        if (closed)
            throw py::value_error("I/O operation on a closed writer");
        try {
            function();
        } catch (const QelBase::Message& error) {
            throw py::value_error(error.what());
        }
    }

    // Only one of the two destinations is set, chosen by the constructor from the target.
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> fileDestination;
    QelBase::SmartPtrI<FileObjectDestination> objectDestination;
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer;
    // The names of the open elements, innermost last, matching the writer's nesting; End checks
    // against it and Close names its last entry.
    std::vector<std::string> open;
    bool closed;
};

} // namespace

void DefineWriter(py::module_& module)
{
    py::class_<XMLWriter>(module, "XMLWriter", R"(Writes XML to a path or a binary file object, streaming.

Every call is checked: a name that is not an XML name, a character XML
cannot hold, a second document element and the like raise ValueError with
the library's text, and write nothing. Names may be "{uri}local": their
namespaces are declared with prefixes as needed. Used as a context manager,
the document must be complete at the end of the block; a path then takes
its new content in one step, while an error in the block leaves it as it
was.)")
        .def(py::init<py::object, bool>(), py::arg("target"), py::arg("indent") = false,
             "Opens the target (a path, replaced at close, or a binary file object); with indent, nested markup "
             "starts new lines indented by tabs.")
        .def("start", &XMLWriter::Start, py::arg("tag"), py::arg("attrib") = py::none(),
             "Opens an element with its attributes (a dict, in its order).")
        .def("end", &XMLWriter::End, py::arg("tag") = py::none(),
             "Closes the innermost open element; tag, when given, must be its name.")
        .def("text", &XMLWriter::Text, py::arg("text"), "Writes character data, escaped as needed.")
        .def("comment", &XMLWriter::Comment, py::arg("text"), "Writes a comment.")
        .def("pi", &XMLWriter::ProcessingInstruction, py::arg("target"), py::arg("data") = "",
             "Writes a processing instruction.")
        .def("element", &XMLWriter::Element, py::arg("tag"), py::arg("attrib") = py::none(),
             py::arg("text") = py::none(), "Writes a whole element with its attributes and text.")
        .def("write", &XMLWriter::Write, py::arg("element"),
             "Writes an ElementTree element with its content and tail.")
        .def("close", &XMLWriter::Close,
             "Ends the document, which must have every element closed, and commits a path's new content.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](XMLWriter& self, py::object type, py::object, py::object) {
            // A clean exit closes the document, which raises if an element is still open; an exit
            // with an exception abandons it.
            if (type.is_none())
                self.Close();
            else
                self.Abandon();
            // Returning False lets any exception from the with block propagate.
            return false;
        });
}

} // namespace OlvexPython
