// Reads catalogues into structs by recursive descent: a function per element,
// called at its START_ELEMENT, reads the element's children and returns at
// its END_ELEMENT.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

struct Book {
    std::string id;
    std::string title;
    std::string price;
    std::string currency;
};

struct Catalogue {
    std::vector<Book> books;
};

// An element holding text: its text, however many CHARACTERS events it comes
// in, passing over any elements inside.
std::string ReadText(Olvex::PullReader& reader)
{
    std::string text;
    for (Olvex::PullEvent event; (event = reader.Next()) != Olvex::PullEvent::END_ELEMENT;) {
        if (event == Olvex::PullEvent::CHARACTERS)
            text += reader.GetTextView();
        else if (event == Olvex::PullEvent::START_ELEMENT)
            reader.Skip();
    }
    return text;
}

std::string Attribute(Olvex::PullReader& reader, const char* name)
{
    const char* value = reader.FindAttribute(name);
    return value ? value : "";
}

Book ReadBook(Olvex::PullReader& reader)
{
    Book book;
    book.id = Attribute(reader, "id");
    for (Olvex::PullEvent event; (event = reader.Next()) != Olvex::PullEvent::END_ELEMENT;) {
        if (event != Olvex::PullEvent::START_ELEMENT)
            continue;
        if (reader.GetNameView() == "title") {
            book.title = ReadText(reader);
        } else if (reader.GetNameView() == "price") {
            // Taken before ReadText moves on: Next ends the attributes' life.
            book.currency = Attribute(reader, "currency");
            book.price = ReadText(reader);
        } else {
            reader.Skip();
        }
    }
    return book;
}

Catalogue ReadCatalogue(Olvex::PullReader& reader)
{
    Catalogue catalogue;
    for (Olvex::PullEvent event; (event = reader.Next()) != Olvex::PullEvent::END_ELEMENT;) {
        if (event != Olvex::PullEvent::START_ELEMENT)
            continue;
        if (reader.GetNameView() == "book")
            catalogue.books.push_back(ReadBook(reader));
        else
            reader.Skip();
    }
    return catalogue;
}

// Reads to the end of the document, so that an error after the document
// element is not missed.
Catalogue ReadDocument(Olvex::PullReader& reader)
{
    Catalogue catalogue;
    for (Olvex::PullEvent event; (event = reader.Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
        if (event != Olvex::PullEvent::START_ELEMENT)
            continue;
        if (reader.GetNameView() != "catalogue")
            throw std::runtime_error("Not a catalogue.");
        catalogue = ReadCatalogue(reader);
    }
    return catalogue;
}

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    const char* documents[] = {
        "<catalogue>\n"
        "  <book id='b1'><title>Streams &amp; Events</title><price currency='EUR'>12.50</price></book>\n"
        "  <!-- shelved elsewhere -->\n"
        "  <shelf>3</shelf>\n"
        "  <book id='b2'><title>Caf&#xE9; <![CDATA[<XML>]]></title><isbn>0-00-0</isbn>"
        "<price currency='USD'>9.00</price></book>\n"
        "</catalogue>\n",
        "<catalogue>\n  <book id='b3'><title>Unfinished</title>\n</catalogue>\n",
        "<library/>",
    };
    for (const char* document : documents) {
        try {
            reader->Start(document);
            const Catalogue catalogue = ReadDocument(*reader);
            for (const Book& book : catalogue.books)
                std::printf("%s: %s, %s %s\n", book.id.c_str(), book.title.c_str(), book.price.c_str(),
                            book.currency.c_str());
        } catch (const std::exception& error) {
            const Olvex::Location at = reader->GetLocation();
            std::printf("error: %s (line %llu, column %llu)\n", error.what(), at.line, at.column);
        }
    }
    return 0;
}
