#include "Commands.h"
#include "StandardOutput.h"
#include "Text.h"

#include <cstring>

namespace OlvexTool {

namespace {

// Writes one line per event:
//
//     (name        start of an element
//     Aname value  attribute
//     -text        character data, however many calls the reader made for it
//     #text        comment
//     ?target data processing instruction ("?target" without data)
//     )name        end of an element
//     +prefix uri  namespace declaration, before the start of its element
//                  ("+ uri" for the default namespace)
//     /prefix      end of a declaration's scope, after the end of its element
//     !name ...    document type declaration, as written after "<!DOCTYPE"
//                  (external identifier, then internal subset in brackets)
//
// Backslash, line feed and carriage return in text and values are written as
// \\, \n and \r, so every event stays on one line.
class EventLister : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit EventLister(StandardOutput& output) : output(output), inText(false) { }

    void StartElement(const char* name) override { Line('(', name); }

    void Attribute(const char* name, const char* value) override { NamedLine('A', name, value); }

    // A text, a reference and a CDATA section next to each other are one run
    // of character data, which may reach the handler in several calls.
    void Characters(const char* text) override
    {
        if (!inText) {
            output.Write('-');
            inText = true;
        }
        WriteEscaped(text);
    }

    void Comment(const char* text) override { Line('#', text); }

    // A prefix holds no space, so the first one on the line ends it even
    // when it is empty.
    void StartPrefixMapping(const char* prefix, const char* uri) override { NamedLine('+', prefix, uri); }

    void EndPrefixMapping(const char* prefix) override { Line('/', prefix); }

    void ProcessingInstruction(const char* target, const char* data) override
    {
        EndText();
        output.Write('?');
        WriteEscaped(target);
        if (*data != '\0') {
            output.Write(' ');
            WriteEscaped(data);
        }
        output.Write('\n');
    }

    void DocumentType(const char* name, const char* publicId, const char* systemId, const char* internalSubset) override
    {
        EndText();
        output.Write('!');
        WriteEscaped(name);
        if (publicId) {
            output.Write(" PUBLIC", 7);
            WriteLiteral(publicId);
        } else if (systemId) {
            output.Write(" SYSTEM", 7);
        }
        if (systemId)
            WriteLiteral(systemId);
        if (internalSubset) {
            output.Write(" [", 2);
            WriteEscaped(internalSubset);
            output.Write(']');
        }
        output.Write('\n');
    }

    void EndElement(const char* name) override { Line(')', name); }

    void EndText()
    {
        if (inText) {
            output.Write('\n');
            inText = false;
        }
    }

private:
    void Line(char kind, const char* text)
    {
        EndText();
        output.Write(kind);
        WriteEscaped(text);
        output.Write('\n');
    }

    // A name, which holds no space, then its value.
    void NamedLine(char kind, const char* name, const char* value)
    {
        EndText();
        output.Write(kind);
        output.Write(name, std::strlen(name));
        output.Write(' ');
        WriteEscaped(value);
        output.Write('\n');
    }

    // Quoted as in the declaration: in double quotes unless it holds one.
    void WriteLiteral(const char* literal)
    {
        const char quote = std::strchr(literal, '"') ? '\'' : '"';
        output.Write(' ');
        output.Write(quote);
        WriteEscaped(literal);
        output.Write(quote);
    }

    void WriteEscaped(const char* text)
    {
        for (;;) {
            const std::size_t run = std::strcspn(text, "\\\n\r");
            output.Write(text, run);
            text += run;
            switch (*text) {
            case '\0': return;
            case '\\': output.Write("\\\\", 2); break;
            case '\n': output.Write("\\n", 2); break;
            default: output.Write("\\r", 2); break;
            }
            ++text;
        }
    }

    StandardOutput& output;
    bool inText;
};

} // namespace

int RunEvents(const EventsOptions& options)
{
    Progress progress(options.progress, DisplayName(options.path), TotalSize({options.path}));
    StandardOutput output;
    QelBase::SmartPtrI<EventLister> lister(new EventLister(output));
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    ConfigureReader(*reader, options.reader);
    reader->SetEventHandler(lister.Get());
    const Outcome outcome = ReadInput(options.path, *reader, progress, &output);
    // The lines before an error went out as they came, and show how far the
    // document was read; the last one is finished so that it stays whole.
    if (!output.Failed()) {
        try {
            lister->EndText();
            output.Flush();
        } catch (const QelBase::Message& error) {
            progress.Report("olvex: " + Narrow(error.GetMessage()));
            return StatusFailed;
        }
    }
    if (outcome.status != StatusSucceeded)
        progress.Report(outcome.report);
    return outcome.status;
}

} // namespace OlvexTool
