// External entities: passed over by default, read through the safe resolver.
#include "Olvex/Olvex.h"

#include <cstdio>

class Printer : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { std::printf("start %s\n", name); }
    void Characters(const char* text) override { std::printf("text [%s]\n", text); }
    void EndElement(const char* name) override { std::printf("end %s\n", name); }
    // Reports each entity reference the reader passes over instead of reading it.
    void SkippedEntity(const char* name) override { std::printf("skipped &%s;\n", name); }
};

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    QelBase::SmartPtrI<Printer> printer(new Printer);
    reader->SetEventHandler(printer.Get());
    reader->SetConformingOptions();
    reader->SkipIgnorableWhitespace(true);
    // One entity is declared by a file path and one by a URL, and the same text is parsed twice to
    // show what the resolver changes.
    const char* book = "<!DOCTYPE book [<!ENTITY one SYSTEM 'chapter.xml'>"
                       "<!ENTITY two SYSTEM 'http://example.org/two.xml'>]>"
                       "<book>&one;&two;</book>";

    // No resolver is set yet, so &one; and &two; both go to SkippedEntity.
    reader->Parse(book);

    // Files in this folder only: the URL is still passed over.
    QelBase::SmartPtrI<Olvex::EntityResolver> resolver = Olvex::CreateFileEntityResolver(".");
    // Set between the two parses, so only the second can read chapter.xml from the current folder.
    reader->SetEntityResolver(resolver.Get());
    reader->Parse(book);
    return 0;
}
