// Reads an XML file and writes it again, re-indented, to standard output or
// to a file:
//
//     olvex_demo [input.xml [output.xml]]
//
// Without arguments it reads the sample document shipped beside it. The
// reader feeds a UTF-8 writer directly: the writer is an event handler.
// Errors are reported on standard error with a non-zero exit status, an error
// in the input as "path:line:column: message", the form editors jump to.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Sends the writer's output to standard output.
class StandardOutput : public Olvex::UTF8Destination, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void OutputChunk(const char* data, unsigned long length) override
    {
        if (std::fwrite(data, 1, length, stdout) != length)
            throw QelBase::ExceptionImpl<Olvex::Exception>(L"Cannot write to standard output.");
    }
};

// Command-line paths are UTF-8; the library takes wide paths.
std::wstring Widen(const char* utf8)
{
    std::wstring wide;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        const int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
        unsigned long value = *p++ & (0x7Fu >> extra);
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i)
            value = (value << 6) | (*p++ & 0x3Fu);
        wide += static_cast<wchar_t>(value);
    }
    return wide;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s [input.xml [output.xml]]\n", argv[0]);
        return 2;
    }
    const char* input = argc > 1 ? argv[1] : OLVEX_SAMPLE_DOCUMENT;
    const char* output = argc > 2 ? argv[2] : nullptr;

    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    try {
        // The copy is gathered in memory and written out only once the whole
        // input has parsed, so a broken input never replaces an output file.
        QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> copy = Olvex::CreateUTF8MemoryBufferDestination();
        QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(copy.Get());
        writer->EnableIndent(true);
        writer->Declaration("UTF-8");

        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(Widen(input).c_str());
        reader->SetEventHandler(writer.Get());
        try {
            reader->Parse(*source);
        } catch (const QelBase::Message& error) {
            const Olvex::Location where = reader->GetLocation();
            std::fprintf(stderr, "%s:%llu:%llu: %ls\n", input, where.line, where.column, error.GetMessage());
            return 1;
        }
        writer->RawCharacters("\n");

        const QelBase::ReturnString text = copy->GetContents();
        if (output) {
            QelBase::SmartPtrI<Olvex::UTF8FileDestination> file
                = Olvex::CreateUTF8FileDestination(Widen(output).c_str(), false);
            file->OutputChunk(text.Get(), text.GetLength());
            file->Commit();
        } else {
            QelBase::SmartPtrI<StandardOutput> standardOutput(new StandardOutput);
            standardOutput->OutputChunk(text.Get(), text.GetLength());
        }
    } catch (const QelBase::Message& error) {
        std::fprintf(stderr, "olvex_demo: %s: %ls\n", input, error.GetMessage());
        return 1;
    }
    return 0;
}
