// Wide strings in and out, and input in another encoding from a source of
// your own.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <cstring>
#include <string>

class Printer : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override { std::printf("start %s\n", name); }
    void Characters(const char* text) override { std::printf("text %s\n", text); }
};

// Hands out bytes it holds, in UTF-16 with the least significant byte first.
class UTF16LESource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit UTF16LESource(const std::u16string& text)
    {
        for (char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
    }
    const char* GetEncoding() override { return Olvex::ENCODING_UTF16LE; }
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        const std::size_t count = std::min<std::size_t>(buffer.GetCapacity(), bytes.size() - offset);
        std::memcpy(buffer.GetData(), bytes.data() + offset, count);
        buffer.SetSize(static_cast<unsigned long>(count));
        offset += count;
    }

private:
    std::string bytes;
    std::size_t offset = 0;
};

int main()
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    QelBase::SmartPtrI<Printer> printer(new Printer);
    reader->SetEventHandler(printer.Get());

    // A wide string is read as UTF-32; the events are UTF-8 all the same.
    reader->Parse(L"<greeting>Gr\u00FC\u00DFe \U0001F600</greeting>");

    QelBase::SmartPtrI<UTF16LESource> source(new UTF16LESource(u"<note>\u00E0 bient\u00F4t</note>"));
    reader->Parse(*source);

    // The wide writer produces the same XML as wide characters.
    QelBase::SmartPtrI<Olvex::WideCharMemoryBufferDestination> output = Olvex::CreateWideCharMemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::WideCharWriter> writer = Olvex::CreateWideCharWriter(output.Get());
    writer->StartElement(L"city");
    writer->Attribute(L"name", L"K\u00F8benhavn");
    writer->EndElement(L"city");
    const QelBase::ReturnWString xml = output->GetContents();
    std::printf("%lu characters: %s\n", xml.GetLength(), QelBase::WideCharToUTF8(xml.Get(), false).Get());
    return 0;
}
