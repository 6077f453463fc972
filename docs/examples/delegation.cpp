// Hands each <book> element to a handler of its own, which collects the
// book's fields, while the catalogue's handler sees the books come and go.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// Lives inside the catalogue's handler, which owns it: not counted.
class BookHandler : public Olvex::UTF8EventHandler, public QelSynch::NotReferenceCounted {
public:
    void StartElement(const char* name) override { field = name; }
    void Characters(const char* text) override { fields[field] += text; }
    void EndElement(const char*) override { field.clear(); }

    std::map<std::string, std::string> fields;

private:
    std::string field;
};

class CatalogueHandler : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // The reader holds this handler, so the handler must not hold the reader:
    // a counted reference back would keep both alive for ever.
    explicit CatalogueHandler(Olvex::UTF8Reader* reader) : reader(reader) { }

    void StartElement(const char* name) override
    {
        if (std::strcmp(name, "book") == 0) {
            book.fields.clear();
            reader->SetEventHandler(&book);
        }
    }
    // The attributes of <book> still come here, not to the book's handler.
    void Attribute(const char* name, const char* value) override
    {
        if (std::strcmp(name, "id") == 0)
            id = value;
    }
    // So does the end of <book>: its content is complete.
    void EndElement(const char* name) override
    {
        if (std::strcmp(name, "book") == 0)
            std::printf("%s: %s, %s\n", id.c_str(), book.fields["title"].c_str(), book.fields["price"].c_str());
    }

private:
    Olvex::UTF8Reader* reader;
    // Lent to the reader for each book's content; it lives as long as this
    // handler, which the reader holds until it is released itself.
    BookHandler book;
    std::string id;
};

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    QelBase::SmartPtrI<CatalogueHandler> catalogue(new CatalogueHandler(reader.Get()));
    reader->SetEventHandler(catalogue.Get());
    reader->Parse("<catalogue>"
                  "<book id='b1'><title>Streams &amp; Events</title><price>12.50</price></book>"
                  "<book id='b2'><title>Caf&#xE9; &lt;XML&gt;</title><price>9.00</price></book>"
                  "</catalogue>");
    return 0;
}
