/*
 * Checks that a reader feeding a UTF-8 writer over a memory buffer throws on an unclosed second
 * document, and that the buffer keeps the first document rewritten, with double quotes, followed
 * by the partial tag.
 */
#include "Olvex/Olvex.h"

#include <cstdio>
#include <cstring>

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> output = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(output.Get());
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->SetEventHandler(writer.Get());
    try {
        reader->Parse("<a k='1'>x &amp; y</a>");
        reader->Parse("<b>");
        // Reached only if "<b>" parsed without throwing, which counts as failure.
        return 1;
    } catch (const Olvex::Exception& error) {
        const QelBase::ReturnString text = output->GetContents();
        std::printf("%s / %ls\n", text.Get(), error.GetMessage());
        return std::strcmp(text.Get(), "<a k=\"1\">x &amp; y</a><b") == 0 ? 0 : 1;
    }
}
