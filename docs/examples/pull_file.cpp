// Reads catalogue.xml and prints its events, one a line, asking for each in turn.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <exception>

int main()
{
    Olvex::Initializer initializer;
    try {
        // Declared before the reader, so the source is released after it when the try block ends.
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(L"catalogue.xml");
        QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
        // Start only binds the source; events come one at a time, each when Next is called.
        reader->Start(*source);
        // END_OF_DOCUMENT ends the loop and is never printed; an error leaves the loop through the
        // catch below.
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;)
            switch (event) {
            case Olvex::PullEvent::START_ELEMENT:
                std::printf("start %s\n", reader->GetName());
                // Attribute names and values are taken at START_ELEMENT, before the next call to
                // Next.
                for (std::size_t i = 0; i < reader->GetAttributeCount(); ++i)
                    std::printf("  %s=%s\n", reader->GetAttributeName(i), reader->GetAttributeValue(i));
                break;
            case Olvex::PullEvent::CHARACTERS: std::printf("text %s\n", reader->GetText()); break;
            case Olvex::PullEvent::COMMENT: std::printf("comment %s\n", reader->GetText()); break;
            case Olvex::PullEvent::END_ELEMENT: std::printf("end %s\n", reader->GetName()); break;
            // Every other event, processing instructions and the document type among them, is
            // passed over.
            default: break;
            }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // Exit status 1 for any failure, from a file that cannot be opened to a fault in its
        // content.
        return 1;
    }
    return 0;
}
