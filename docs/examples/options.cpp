// What the two reader options change.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <exception>

class Printer : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { std::printf("start %s\n", name); }
    void Characters(const char* text) override { std::printf("text [%s]\n", text); }
    void EndElement(const char* name) override { std::printf("end %s\n", name); }
};

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    QelBase::SmartPtrI<Printer> printer(new Printer);
    reader->SetEventHandler(printer.Get());
    // Two document elements, the first holding only a space.
    const char* records = "<record> </record>\n<record>x</record>";

    // Whatever error the reader's default options raise here is printed, and main goes on.
    try {
        reader->Parse(records);
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
    }

    // The space inside the first record now reaches Characters.
    reader->SkipIgnorableWhitespace(false);
    // Lets the second record follow the first at the top level.
    reader->AllowMultipleDocumentElements(true);
    reader->Parse(records);
    return 0;
}
