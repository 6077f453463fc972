// Reads catalogue.xml and prints its events, one a line.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <exception>

// Owned by main, not counted: the reader borrows it and never deletes it.
class Printer : public Olvex::UTF8EventHandler, public QelSynch::NotReferenceCounted {
public:
    void StartElement(const char* name) override { std::printf("start %s\n", name); }
    void Attribute(const char* name, const char* value) override { std::printf("  %s=%s\n", name, value); }
    void Characters(const char* text) override { std::printf("text %s\n", text); }
    void Comment(const char* text) override { std::printf("comment %s\n", text); }
    void EndElement(const char* name) override { std::printf("end %s\n", name); }
};

int main()
{
    Olvex::Initializer initializer;
    try {
        // Declared before the reader, so that it outlives the reader.
        Printer printer;
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(L"catalogue.xml");
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SetEventHandler(&printer);
        reader->Parse(*source);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
