// Reads catalogue.xml and prints its events, one a line.
#include "Olvex/Olvex.h"

#include <cstdio>

class Printer : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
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
        QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(L"catalogue.xml");
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        QelBase::SmartPtrI<Printer> printer(new Printer);
        reader->SetEventHandler(printer.Get());
        reader->Parse(*source);
    } catch (const QelBase::Message& error) {
        std::fprintf(stderr, "%ls\n", error.GetMessage());
        return 1;
    }
    return 0;
}
