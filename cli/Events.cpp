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
//     &name        reference to an entity passed over, not read
//
// Backslash, line feed and carriage return in text and values are written as
// \\, \n and \r, so every event stays on one line.
class EventLister {
public:
    explicit EventLister(StandardOutput& output) : output(output), inText(false) { }

    void List(Olvex::PullReader& reader, Olvex::PullEvent event)
    {
        switch (event) {
        case Olvex::PullEvent::START_ELEMENT:
            // A prefix holds no space, so the first one on the line ends it
            // even when it is empty.
            for (std::size_t i = 0, count = reader.GetPrefixMappingCount(); i < count; ++i)
                NamedLine('+', reader.GetPrefixMappingPrefix(i), reader.GetPrefixMappingUri(i));
            Line('(', reader.GetName());
            for (std::size_t i = 0, count = reader.GetAttributeCount(); i < count; ++i)
                NamedLine('A', reader.GetAttributeName(i), reader.GetAttributeValue(i));
            break;
        case Olvex::PullEvent::END_ELEMENT:
            Line(')', reader.GetName());
            for (std::size_t i = 0, count = reader.GetPrefixMappingCount(); i < count; ++i)
                Line('/', reader.GetPrefixMappingPrefix(i));
            break;
        // A text, a reference and a CDATA section next to each other are one
        // run of character data, which may come as several events.
        case Olvex::PullEvent::CHARACTERS:
            if (!inText) {
                output.Write('-');
                inText = true;
            }
            WriteEscaped(reader.GetText());
            break;
        case Olvex::PullEvent::COMMENT: Line('#', reader.GetText()); break;
        case Olvex::PullEvent::PROCESSING_INSTRUCTION:
            EndText();
            output.Write('?');
            WriteEscaped(reader.GetName());
            if (reader.GetTextLength() != 0) {
                output.Write(' ');
                WriteEscaped(reader.GetText());
            }
            output.Write('\n');
            break;
        case Olvex::PullEvent::DOCUMENT_TYPE:
            DocumentType(reader.GetName(), reader.GetPublicId(), reader.GetSystemId(), reader.GetInternalSubset());
            break;
        case Olvex::PullEvent::SKIPPED_ENTITY: Line('&', reader.GetName()); break;
        case Olvex::PullEvent::END_OF_DOCUMENT: break;
        }
    }

    void EndText()
    {
        if (inText) {
            output.Write('\n');
            inText = false;
        }
    }

private:
    void DocumentType(const char* name, const char* publicId, const char* systemId, const char* internalSubset)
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
    EventLister lister(output);
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    ConfigureReader(*reader, options.reader);
    const Outcome outcome = ReadInput(options.path, options.reader, *reader, progress, &output, [&](Olvex::PullEvent event) {
        lister.List(*reader, event);
    });
    // The lines before an error went out as they came, and show how far the
    // document was read; the last one is finished so that it stays whole.
    if (!output.Failed()) {
        try {
            lister.EndText();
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
