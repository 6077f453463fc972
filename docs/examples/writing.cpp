// Writes a small document, indented, into memory.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <exception>

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> output = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(output.Get());
    writer->EnableIndent(true);

    writer->Declaration(nullptr);
    writer->StartElement("order");
    // The value holds quotes and an ampersand, which an attribute in XML cannot hold as they are.
    writer->Attribute("customer", "Ann \"& Bob\"");
    // The text holds --, which the content of an XML comment may not hold as it is.
    writer->Comment("rush -- please");
    writer->StartElement("item");
    writer->Attribute("sku", "A-1");
    // <, & and ]]> cannot stand raw in XML character data.
    writer->Characters("2 < 3 & ]]> stays text");
    writer->EndElement("item");
    writer->StartElement("gift");
    writer->EndElement("gift");
    writer->EndElement("order");
    // Written as given, after the document element has closed, so the output ends with a newline.
    writer->RawCharacters("\n");

    const QelBase::ReturnString text = output->GetContents();
    std::fwrite(text.Get(), 1, text.GetLength(), stdout);

    // <order> is closed already, so this EndElement has no element to end, and the catch prints
    // the writer's message.
    try {
        writer->EndElement("order");
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
    }
    return 0;
}
