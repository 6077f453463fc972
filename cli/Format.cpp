#include "Commands.h"
#include "StandardOutput.h"
#include "Text.h"

#include <cstring>
#include <string>
#include <vector>

namespace OlvexTool {

namespace {

// Passes the writer's text on and remembers whether the destination failed,
// so that a full disk is not reported as a fault of the document.
class WatchedDestination : public Olvex::UTF8Destination,
                           public Output,
                           public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit WatchedDestination(Olvex::UTF8Destination* destination) : destination(destination), failed(false) { }

    void OutputChunk(const char* data, unsigned long length) override
    {
        try {
            destination->OutputChunk(data, length);
        } catch (...) {
            failed = true;
            throw;
        }
    }

    bool Failed() const override { return failed; }

private:
    QelBase::SmartPtrI<Olvex::UTF8Destination> destination;
    bool failed;
};

bool IsWhitespace(const char* text) { return text[std::strspn(text, " \t\n\r")] == '\0'; }

// Lays the document out on a writer that indents nothing itself. Whitespace
// between two pieces of markup is layout: it is held until the next event
// shows what follows it, then replaced by a line break and a tab per level
// of the markup that comes next (or by nothing, compact). Text that holds
// anything else is written as read, with nothing added around it, and from
// then on its element's content and everything inside it are written as read
// too, since indentation there would change the text; so is the content of
// an element under xml:space="preserve". Only a whitespace run too long to
// hold is written as text. Indentation stops growing at a maximum depth: a
// deeply nested document would otherwise grow by the square of its depth.
class Layout : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    Layout(Olvex::UTF8Writer* writer, bool indent, std::size_t maximumIndentDepth)
        : writer(writer), indent(indent), maximumIndentDepth(maximumIndentDepth), textWritten(false), justStarted(false),
          referenceHeld(false)
    {
    }

    void StartElement(const char* name) override
    {
        BeforeMarkup(false);
        writer->StartElement(name);
        levels.push_back(levels.empty() ? Level() : levels.back());
        justStarted = true;
    }

    void Attribute(const char* name, const char* value) override
    {
        referenceHeld = false;
        writer->Attribute(name, value);
        if (std::strcmp(name, "xml:space") != 0)
            return;
        if (std::strcmp(value, "preserve") == 0)
            levels.back().preserve = true;
        else if (std::strcmp(value, "default") == 0)
            levels.back().preserve = false;
    }

    void Characters(const char* text) override
    {
        if (referenceHeld)
            TakeReferenceAsText();
        const bool blank = IsWhitespace(text);
        if (!textWritten && !AsRead()) {
            const std::size_t length = std::strlen(text);
            if (blank && held.size() + length <= sLongestHeld) {
                held.append(text, length);
                return;
            }
            WriteHeld();
        }
        if (!blank && !levels.empty())
            levels.back().mixed = true;
        writer->Characters(text);
        textWritten = true;
        justStarted = false;
    }

    // A reference passed over is written back where it was. Right after a
    // start tag it may have been in an attribute value, when an Attribute
    // call follows: the writer holds it until it knows.
    void SkippedEntity(const char* name) override
    {
        if (justStarted && held.empty()) {
            writer->SkippedEntity(name);
            referenceHeld = true;
            return;
        }
        TakeReferenceAsText();
        writer->EntityReference(name);
    }

    void Comment(const char* text) override
    {
        BeforeMarkup(false);
        writer->Comment(text);
    }

    void ProcessingInstruction(const char* target, const char* data) override
    {
        BeforeMarkup(false);
        writer->ProcessingInstruction(target, data);
    }

    void DocumentType(const char* name, const char* publicId, const char* systemId, const char* internalSubset) override
    {
        BeforeMarkup(false);
        writer->DocumentType(name, publicId, systemId, internalSubset);
    }

    void EndElement(const char* name) override
    {
        BeforeMarkup(true);
        levels.pop_back();
        writer->EndElement(name);
    }

private:
    // The most whitespace held back at once, as much as the reader hands
    // over in one piece.
    static constexpr std::size_t sLongestHeld = 64 * 1024;

    // What holds for an open element's content.
    struct Level {
        bool preserve = false;
        // Text other than whitespace has come in it, or in an element
        // around it before it started.
        bool mixed = false;
    };

    // A reference stands for text: its element's content is written as read
    // from then on.
    void TakeReferenceAsText()
    {
        referenceHeld = false;
        if (!textWritten && !AsRead())
            WriteHeld();
        if (!levels.empty())
            levels.back().mixed = true;
        textWritten = true;
        justStarted = false;
    }

    void WriteHeld()
    {
        if (!held.empty())
            writer->Characters(held.c_str());
        held.clear();
    }

    // Whether the content of the innermost open element is written as read.
    bool AsRead() const { return !levels.empty() && (levels.back().preserve || levels.back().mixed); }

    // An end tag right after its start tag is not indented, so the element
    // stays an empty-element tag.
    void BeforeMarkup(bool endTag)
    {
        if (referenceHeld)
            TakeReferenceAsText();
        const bool layout = indent && !textWritten && !AsRead() && !(endTag && justStarted);
        held.clear();
        textWritten = false;
        justStarted = false;
        if (!layout)
            return;
        const std::size_t depth = levels.size() - (endTag ? 1 : 0);
        lineBreak.assign(1, '\n');
        lineBreak.append(maximumIndentDepth && depth > maximumIndentDepth ? maximumIndentDepth : depth, '\t');
        writer->RawCharacters(lineBreak.c_str());
    }

    QelBase::SmartPtrI<Olvex::UTF8Writer> writer;
    const bool indent;
    // 0 for no limit.
    const std::size_t maximumIndentDepth;
    std::vector<Level> levels;
    // Whitespace read since the last markup, not yet written.
    std::string held;
    // Whether text has been written since the last markup.
    bool textWritten;
    // Whether the last markup is a start tag and nothing has been written
    // since.
    bool justStarted;
    // A reference passed over right after the last start tag, which the
    // writer holds.
    bool referenceHeld;
    std::string lineBreak;
};

} // namespace

// An output file is replaced only once the whole input has been read and
// written; an input that fails leaves it as it was. Standard output receives
// the copy as it is made, so there a failure stops it part way, and the last
// block is dropped rather than written.
int RunFormat(const FormatOptions& options)
{
    Progress progress(options.progress, DisplayName(options.path), TotalSize({options.path}));
    StandardOutput standardOutput;
    QelBase::SmartPtrI<Olvex::UTF8FileDestination> file;
    try {
        std::wstring widePath;
        if (!options.output.empty() && !Widen(options.output, widePath)) {
            progress.Report("olvex: Cannot open '" + options.output + "' for writing: Name is not UTF-8.");
            return StatusFailed;
        }
        if (!options.output.empty())
            file = Olvex::CreateUTF8FileDestination(widePath.c_str(), false);
    } catch (const QelBase::Message& error) {
        progress.Report("olvex: " + Narrow(error.GetMessage()));
        return StatusFailed;
    }
    QelBase::SmartPtrI<Olvex::UTF8Destination> target;
    if (file)
        target = file.Get();
    else
        target = new StandardOutputDestination(standardOutput);
    QelBase::SmartPtrI<WatchedDestination> destination(new WatchedDestination(target.Get()));

    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    writer->Declaration("UTF-8");
    QelBase::SmartPtrI<Layout> layout(new Layout(writer.Get(), !options.compact, options.maximumIndentDepth));
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    // Whitespace reaches the layout, which decides where it stays.
    ReaderOptions readerOptions = options.reader;
    readerOptions.keepWhitespace = true;
    ConfigureReader(*reader, readerOptions);
    reader->SetEventHandler(layout.Get());

    const Outcome outcome = ReadInput(options.path, readerOptions, *reader, progress, destination.Get());
    if (outcome.status != StatusSucceeded) {
        if (file)
            file->Discard();
        progress.Report(outcome.report);
        return outcome.status;
    }
    try {
        writer->RawCharacters("\n");
        if (file)
            file->Commit();
        else
            standardOutput.Flush();
    } catch (const QelBase::Message& error) {
        progress.Report("olvex: " + Narrow(error.GetMessage()));
        return StatusFailed;
    }
    return StatusSucceeded;
}

} // namespace OlvexTool
