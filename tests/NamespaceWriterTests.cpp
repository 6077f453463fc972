/*
 * Tests the namespace-processing writers by replaying a list of calls and comparing the text they
 * produce. Collector gathers each output chunk into one string, Write replays Call records on a
 * writer and appends any refusal message to the text written so far, and ExpectWritten runs the
 * same list through the UTF-8 and the wide-character writer and expects identical text from both.
 * The last test feeds a namespace-processing reader straight into a writer and expects the
 * document back unchanged.
 */
#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A destination that keeps everything written to it; it also carries the reference-counted base
// because the tests hold it through SmartPtrI.
template <class DestinationInterface, class CharType>
class Collector : public DestinationInterface, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    // Appends exactly length characters, so a chunk needs no terminator, and chunks join in the
    // order they arrive.
    void OutputChunk(const CharType* data, unsigned long length) override { text.append(data, length); }
    std::basic_string<CharType> text;
};

// One writer call: "map", "start", "attr" or "end", in ASCII.
struct Call {
    // Selects the writer method; any word other than "map", "start" or "attr" is treated as "end".
    const char* operation;
    // A name as "{uri}local" or plain "local", or for "map" the prefix, with "" meaning the
    // default namespace.
    std::string first;
    // The uri for "map", the value for "attr"; empty and unused for "start" and "end".
    std::string second;
};

template <class CharType> std::basic_string<CharType> Widen(const std::string& text)
{
    // One unit per byte with no decoding, so call text must be ASCII for both writers to see the
    // same characters.
    return std::basic_string<CharType>(text.begin(), text.end());
}

// Makes the calls on a namespace-processing writer, the strict one if asked;
// a refused call ends the list with "error: <message>".
template <class Writer, class Destination, class CharType>
std::string Write(QelBase::SmartPtrI<Writer> writer, Destination& destination, const std::vector<Call>& calls,
                  bool strict)
{
    // Set before the first call, so every call runs under these options.
    writer->ProcessNamespaces(true);
    writer->RequireWellFormedness(strict);
    try {
        for (const Call& call : calls) {
            // These strings live until the iteration ends, so the c_str pointers stay valid during
            // the writer call.
            const std::basic_string<CharType> first = Widen<CharType>(call.first);
            const std::basic_string<CharType> second = Widen<CharType>(call.second);
            const std::string operation = call.operation;
            if (operation == "map")
                writer->StartPrefixMapping(first.c_str(), second.c_str());
            else if (operation == "start")
                writer->StartElement(first.c_str());
            else if (operation == "attr")
                writer->Attribute(first.c_str(), second.c_str());
            else
                writer->EndElement(first.c_str());
        }
    } catch (const QelBase::Message& error) {
        std::string message;
        // Narrows each wide character to char; the expected messages are plain ASCII.
        for (const wchar_t* p = error.GetMessage(); *p; ++p)
            message += static_cast<char>(*p);
        // Output produced before the refusal is kept, so the expected text shows how far the
        // writer got, e.g. "<a xmlns:ns1=\"u\" ns1:k=\"1\"" before the duplicate attribute.
        return std::string(destination.text.begin(), destination.text.end()) + "error: " + message;
    }
    return std::string(destination.text.begin(), destination.text.end());
}

// Both writers, leniently and strictly, give the same text.
void ExpectWritten(const std::vector<Call>& calls, const std::string& expected, bool lenientToo = true)
{
    Olvex::Initializer initializer;
    for (bool strict : {false, true}) {
        // With lenientToo false only the strict pass runs.
        if (!strict && !lenientToo)
            continue;
        // A fresh collector for each pass keeps text from one run out of the next.
        QelBase::SmartPtrI<Collector<Olvex::UTF8Destination, char>> utf8(new Collector<Olvex::UTF8Destination, char>);
        EXPECT_EQ((Write<Olvex::UTF8Writer, Collector<Olvex::UTF8Destination, char>, char>(
                      Olvex::CreateUTF8Writer(utf8.Get()), *utf8, calls, strict)),
                  expected);
        QelBase::SmartPtrI<Collector<Olvex::WideCharDestination, wchar_t>> wide(
            new Collector<Olvex::WideCharDestination, wchar_t>);
        EXPECT_EQ((Write<Olvex::WideCharWriter, Collector<Olvex::WideCharDestination, wchar_t>, wchar_t>(
                      Olvex::CreateWideCharWriter(wide.Get()), *wide, calls, strict)),
                  expected);
    }
}

// In the second case ns1 is already taken, so urn:y and urn:z get ns2 and ns3 on b; once b ends
// ns2 is free again and is reused for urn:d's attribute on c.
TEST(NamespaceWriter, NamesTakeThePrefixInScopeOrANewOne)
{
    // Mappings are declared on the next element; the innermost prefix wins.
    ExpectWritten({{"map", "", "urn:d"}, {"map", "p", "urn:p"}, {"start", "{urn:d}a", ""}, {"attr", "{urn:p}k", "1"},
                   {"attr", "l", "2"}, {"map", "q", "urn:p"}, {"start", "{urn:p}b", ""}, {"end", "{urn:p}b", ""},
                   {"start", "{urn:p}c", ""}, {"end", "{urn:p}c", ""}, {"end", "{urn:d}a", ""}},
                  "<a xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:k=\"1\" l=\"2\"><q:b xmlns:q=\"urn:p\"/><p:c/></a>");
    // A uri without a prefix gets the first free one, on the element that
    // needs it; an attribute never takes the default namespace.
    ExpectWritten({{"map", "ns1", "urn:x"}, {"start", "{urn:x}a", ""}, {"start", "{urn:y}b", ""},
                   {"attr", "{urn:z}k", "1"}, {"end", "{urn:y}b", ""}, {"map", "", "urn:d"}, {"start", "{urn:d}c", ""},
                   {"attr", "{urn:d}k", "2"}, {"end", "{urn:d}c", ""}, {"end", "{urn:x}a", ""}},
                  "<ns1:a xmlns:ns1=\"urn:x\"><ns2:b xmlns:ns2=\"urn:y\" xmlns:ns3=\"urn:z\" ns3:k=\"1\"/>"
                  "<c xmlns=\"urn:d\" xmlns:ns2=\"urn:d\" ns2:k=\"2\"/></ns1:a>");
    // An element in no namespace under a default one undeclares it; xml is
    // bound already.
    ExpectWritten({{"map", "", "urn:d"}, {"start", "{urn:d}a", ""}, {"start", "b", ""},
                   {"attr", "{http://www.w3.org/XML/1998/namespace}lang", "en"}, {"end", "b", ""},
                   {"end", "{urn:d}a", ""}},
                  "<a xmlns=\"urn:d\"><b xmlns=\"\" xml:lang=\"en\"/></a>");
}

TEST(NamespaceWriter, StrictlyRefusesWhatAReaderWould)
{
    const struct {
        std::vector<Call> calls;
        const char* expected;
    } cases[] = {
        {{{"map", "xmlns", "u"}}, "error: Declaration of the prefix 'xmlns'."},
        {{{"map", "p", ""}}, "error: Empty namespace name in a prefix declaration."},
        {{{"map", "xml", "u"}}, "error: Invalid binding of the prefix 'xml'."},
        {{{"map", "", "http://www.w3.org/XML/1998/namespace"}}, "error: Invalid binding of the prefix 'xml'."},
        {{{"map", "p", "http://www.w3.org/2000/xmlns/"}}, "error: Binding to the namespace of 'xmlns'."},
        {{{"map", "a:b", "u"}}, "error: Invalid qualified name."},
        {{{"start", "{u}a:b", ""}}, "error: Invalid qualified name."},
        {{{"start", "a", ""}, {"attr", "{u}k", "1"}, {"attr", "{u}k", "2"}},
         "<a xmlns:ns1=\"u\" ns1:k=\"1\"error: Duplicate attribute."},
    };
    // Strict writers only, since the refusals are expected only there.
    for (const auto& c : cases)
        ExpectWritten(c.calls, c.expected, false);
}

// A copy through a reader and a writer that both process namespaces keeps
// the prefixes and declarations, and reads back to the same events.
TEST(NamespaceWriter, ACopyKeepsThePrefixesAndDeclarations)
{
    Olvex::Initializer initializer;
    // Written with double quotes and declarations in the order the writer emits them, so the copy
    // can match byte for byte.
    const std::string document = "<feed xmlns=\"urn:a\" xmlns:m=\"urn:m\"><m:e m:k=\"1\" xml:lang=\"en\" k=\"2\"/>"
                                 "<f xmlns=\"\"><g xmlns:m=\"urn:n\"><m:h/></g></f><m:i/></feed>";
    QelBase::SmartPtrI<Collector<Olvex::UTF8Destination, char>> output(new Collector<Olvex::UTF8Destination, char>);
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(output.Get());
    writer->ProcessNamespaces(true);
    writer->RequireWellFormedness(true);
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->ProcessNamespaces(true);
    // Reader events go directly to the writer, with no step between them.
    reader->SetEventHandler(writer.Get());
    reader->Parse(document.c_str());
    // The whole document is parsed in one call, so no chunk boundaries are involved.
    EXPECT_EQ(output->text, document);
}

} // namespace
