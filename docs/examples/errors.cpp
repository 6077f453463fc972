// Errors are exceptions. The reader tells where it found the fault.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <exception>

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();

    // Every error is a std::exception, whose what() is the message in UTF-8.
    try {
        reader->Parse("<list>\n  <item>one</item>\n  <item>two</list>\n");
    } catch (const std::exception& error) {
        const Olvex::Location at = reader->GetLocation();
        std::printf("%s (line %llu, column %llu, byte %llu)\n", error.what(), at.line, at.column, at.offset);
    }

    // Files that cannot be opened, read or written raise the framework's
    // FileException, which names the path.
    try {
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource("missing.xml");
        reader->Parse(*source);
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
    }

    // The reader is ready for the next document after an error.
    reader->Parse("<list/>");
    std::printf("parsed\n");
    return 0;
}
