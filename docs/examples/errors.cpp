// Errors are exceptions. The reader tells where it found the fault.
#include "Olvex/Olvex.h"

#include <cstdio>

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();

    try {
        reader->Parse("<list>\n  <item>one</item>\n  <item>two</list>\n");
    } catch (const Olvex::Exception& error) {
        const Olvex::Location at = reader->GetLocation();
        std::printf("%ls (line %llu, column %llu, byte %llu)\n", error.GetMessage(), at.line, at.column, at.offset);
    }

    // Files that cannot be opened, read or written raise the framework's
    // FileException; QelBase::Message catches every error of both layers.
    try {
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(L"missing.xml");
        reader->Parse(*source);
    } catch (const QelBase::Message& error) {
        std::printf("%ls\n", error.GetMessage());
    }

    // The reader is ready for the next document after an error.
    reader->Parse("<list/>");
    std::printf("parsed\n");
    return 0;
}
