// Two threads, each with its own reader and handler, share one library.
#include "Olvex/Olvex.h"

#include <cstdio>
#include <string>
#include <thread>

// Counted, so the smart pointer in CountElements deletes it once the reader lets go.
class Counter : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char*) override { ++elements; }
    // Written only through the reader on the thread that created this counter.
    unsigned long elements = 0;
};

// Each call makes its own reader and counter, so the two threads share no parser or handler.
unsigned long CountElements(const std::string& document)
{
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    QelBase::SmartPtrI<Counter> counter(new Counter);
    reader->SetEventHandler(counter.Get());
    reader->Parse(document.c_str());
    return counter->elements;
}

// For count 2 this gives <items><item/><item/></items>.
std::string Items(int count)
{
    std::string document = "<items>";
    for (int i = 0; i < count; ++i)
        document += "<item/>";
    return document + "</items>";
}

int main()
{
    // One Initializer serves both threads: it is made before either starts and destroyed only
    // after both have joined.
    Olvex::Initializer initializer;
    unsigned long first = 0;
    unsigned long second = 0;
    // Each lambda writes its own variable, and join orders that write before the printf reads it.
    std::thread one([&first] { first = CountElements(Items(1000)); });
    std::thread two([&second] { second = CountElements(Items(2000)); });
    one.join();
    two.join();
    std::printf("%lu and %lu elements\n", first, second);
    return 0;
}
