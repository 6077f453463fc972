// Prints what the readers and a writer make of each document it is given,
// one line an event with its location, so that two builds of the library
// (for two processors, or with and without their vector scans) can be
// compared byte for byte over a whole suite, as scripts/check-aarch64.sh
// does with the W3C suite.
//
// OlvexEventDump < PATHS
//
// PATHS holds one document path a line. Each document is read leniently and
// with every check and normalization, by the push reader whole and in
// chunks of seven bytes and by the pull reader, and written again from the
// push reader's events by a UTF-8 writer. A reading that fails ends with its
// error and the error's location.
#include "../ParserHarness.h"
#include "Olvex/Olvex.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Line ends and backslashes escaped, so that an event is one line.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    return line;
}

void Print(const char* reading, const OlvexTest::LocatedEvents& located)
{
    std::string out = std::string("-- ") + reading + "\n";
    for (std::size_t i = 0; i < located.events.size(); ++i)
        out += located.locations[i] + " " + OneLine(located.events[i]) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// The document read leniently by the public reader straight into a writer.
std::string Written(const std::string& document)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> destination = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8Writer> writer = Olvex::CreateUTF8Writer(destination.Get());
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    reader->AllowDocumentTypeDeclaration(true);
    reader->SetEventHandler(writer.Get());
    QelBase::SmartPtrI<Olvex::Source> source
        = Olvex::CreateMemorySource(document.data(), static_cast<unsigned long>(document.size()));
    try {
        reader->Parse(*source);
    } catch (const Olvex::Exception& error) {
        return "error: " + OlvexTest::Narrow(error.GetMessage());
    } catch (const QelBase::StringConversionException& error) {
        return "conversion error: " + OlvexTest::Narrow(error.GetMessage());
    }
    const QelBase::ReturnString contents = destination->GetContents();
    return std::string(contents.Get(), contents.GetLength());
}

void Dump(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    const std::string document{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    std::vector<std::size_t> sevens;
    for (std::size_t end = 7; end < document.size(); end += 7)
        sevens.push_back(end);

    OlvexTest::Options lenient;
    lenient.encoding = nullptr;
    lenient.allowDocumentType = true;
    lenient.recordProcessingInstructions = true;
    lenient.recordDocumentType = true;
    OlvexTest::Options strict = lenient;
    strict.requireWellFormedness = true;
    strict.normalizeLineEnds = true;
    strict.normalizeAttributeValues = true;
    strict.processNamespaces = true;
    strict.applyDeclaredEncoding = true;

    std::printf("== %s\n", path.c_str());
    for (const auto& [name, options] : {std::pair{"lenient", lenient}, std::pair{"strict", strict}}) {
        Print((name + std::string(" push whole")).c_str(), OlvexTest::PushEvents(document, {}, options, true));
        Print((name + std::string(" push by 7")).c_str(), OlvexTest::PushEvents(document, sevens, options, false));
        Print((name + std::string(" pull whole")).c_str(), OlvexTest::PullEvents(document, {}, options, false));
    }
    std::printf("-- written\n%s\n", OneLine(Written(document)).c_str());
}

} // namespace

int main()
{
    Olvex::Initializer initializer;
    for (std::string path; std::getline(std::cin, path);)
        if (!path.empty())
            Dump(path);
    return 0;
}
