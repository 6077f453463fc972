// Runs the W3C XML Conformance Test Suite through the public API: every
// selected XML 1.0 test is read with a file source, not-wf documents must be
// refused, valid and invalid ones accepted, and a valid document's events must
// give its canonical output where the suite has one. Cases known to fail are
// listed in a file; a failure missing from it, or a listed case that passes,
// fails the run.
//
// OlvexConformance [--print-failures] SUITE_DIRECTORY KNOWN_FAILURES
//
// SUITE_DIRECTORY holds the suite's xmlconf.xml. With --print-failures the
// current failures are printed in the list's format instead, keeping the
// listed reasons, so that the list can be regenerated.

#include "Olvex/Olvex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A TEST element of a part catalogue, with the defaults of the suite's
// testcases.dtd applied: the parts are external entities of xmlconf.xml and
// carry no document type of their own.
struct TestCase {
    std::string part;
    std::string id;
    std::string type;
    std::string entities = "none";
    std::string recommendation = "XML1.0";
    std::string version;
    std::string edition;
    std::string path;
    std::string outputPath;
    // The folder of xmlconf.xml, which path lies in.
    std::string suiteDirectory;
};

// One of the catalogues that xmlconf.xml includes, named by its entity.
struct Part {
    std::string name;
    std::string path;
    std::string suiteDirectory;
};

// Counts for one row of a summary table.
struct Tally {
    unsigned long cases = 0;
    unsigned long passed = 0;
    unsigned long listed = 0;
};

class RunnerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library takes paths as wide strings; a path given in UTF-8 is decoded
// here so that it names the same file.
std::wstring Widen(const std::string& utf8)
{
    std::wstring wide;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const unsigned char first = *p++;
        const int extra = first < 0x80 ? 0 : first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : -1;
        if (extra < 0 || end - p < extra)
            throw RunnerError("Path is not UTF-8: " + utf8);
        unsigned long value = extra == 0 ? first : first & (0x3Fu >> extra);
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                throw RunnerError("Path is not UTF-8: " + utf8);
            value = (value << 6) | (*p & 0x3Fu);
        }
        wide += static_cast<wchar_t>(value);
    }
    return wide;
}

std::string Narrow(const wchar_t* wide)
{
    const QelBase::ReturnString utf8 = QelBase::WideCharToUTF8(wide, true);
    return std::string(utf8.Get(), utf8.GetLength());
}

std::string ReadFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw RunnerError("Cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Every reference in the suite is a relative path, resolved against the
// directory part of its base.
std::string Resolve(const std::string& base, const std::string& reference)
{
    if (!reference.empty() && reference[0] == '/')
        return reference;
    return base.substr(0, base.rfind('/') + 1) + reference;
}

bool HasToken(const std::string& tokens, const std::string& token)
{
    std::istringstream stream(tokens);
    return std::find(std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>(), token)
        != std::istream_iterator<std::string>();
}

// The part catalogues are external entities, which the reader never opens, so
// they are found from their declarations in xmlconf.xml's internal subset.
// Their contents take their base from where the entity lies, not from the
// xml:base of the TESTCASES element around the reference: for eduni-misc the
// two differ, and only the entity's directory exists.
std::vector<Part> FindParts(const std::string& suiteDirectory)
{
    const std::string text = ReadFile(suiteDirectory + "/xmlconf.xml");
    std::vector<Part> parts;
    for (std::size_t at = text.find("<!"); at != std::string::npos; at = text.find("<!", at + 2)) {
        if (text.compare(at, 4, "<!--") == 0) {
            at = text.find("-->", at);
            if (at == std::string::npos)
                break;
            continue;
        }
        if (text.compare(at, 8, "<!ENTITY") != 0)
            continue;
        std::istringstream declaration(text.substr(at + 8, text.find('>', at) - at - 8));
        std::string name, keyword, uri;
        declaration >> name >> keyword >> std::ws;
        const int quote = declaration.get();
        if (name != "%" && keyword == "SYSTEM" && (quote == '"' || quote == '\'')
            && std::getline(declaration, uri, static_cast<char>(quote)))
            parts.push_back(Part{name, suiteDirectory + "/" + uri, suiteDirectory});
    }
    if (parts.empty())
        throw RunnerError("No part catalogues declared in " + suiteDirectory + "/xmlconf.xml");
    return parts;
}

// Collects the TEST elements of a part catalogue. URIs resolve against the
// part's own location (the base of an external entity's content) and the
// xml:base of the TESTCASES elements around them inside the part.
class CatalogueReader : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit CatalogueReader(Part part) : part(std::move(part)) { }

    void StartElement(const char*) override { open.emplace_back(); }
    void Attribute(const char* name, const char* value) override { open.back()[name] = value; }
    void EndElement(const char* name) override
    {
        if (std::strcmp(name, "TEST") == 0)
            tests.push_back(MakeTest());
        open.pop_back();
    }

    std::vector<TestCase> tests;

private:
    using Attributes = std::map<std::string, std::string>;

    TestCase MakeTest() const
    {
        std::string base = part.path;
        for (const Attributes& element : open) {
            const auto xmlBase = element.find("xml:base");
            if (xmlBase != element.end())
                base = Resolve(base, xmlBase->second);
        }
        const Attributes& attributes = open.back();
        const auto get = [&](const char* name, std::string& field) {
            const auto found = attributes.find(name);
            if (found != attributes.end())
                field = found->second;
        };
        TestCase test;
        test.part = part.name;
        get("ID", test.id);
        get("TYPE", test.type);
        get("ENTITIES", test.entities);
        get("RECOMMENDATION", test.recommendation);
        get("VERSION", test.version);
        get("EDITION", test.edition);
        get("URI", test.path);
        get("OUTPUT", test.outputPath);
        if (test.id.empty() || test.path.empty())
            throw RunnerError("A TEST in " + part.path + " lacks an ID or a URI");
        test.path = Resolve(base, test.path);
        test.suiteDirectory = part.suiteDirectory;
        if (test.path.compare(0, test.suiteDirectory.size() + 1, test.suiteDirectory + "/") != 0)
            throw RunnerError("The TEST " + test.id + " lies outside " + test.suiteDirectory);
        if (!test.outputPath.empty())
            test.outputPath = Resolve(base, test.outputPath);
        return test;
    }

    Part part;
    // The attributes of the open elements, outermost first.
    std::vector<Attributes> open;
};

std::vector<TestCase> ReadCatalogue(const Part& part)
{
    QelBase::SmartPtrI<CatalogueReader> catalogue(new CatalogueReader(part));
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    // A part is an external entity: several top-level TEST elements may stand
    // side by side, as in the Sun parts.
    reader->AllowMultipleDocumentElements(true);
    // No part has a document type today; one that gains one is still read.
    reader->AllowDocumentTypeDeclaration(true);
    reader->SetEventHandler(catalogue.Get());
    QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(Widen(part.path).c_str());
    reader->Parse(*source);
    return catalogue->tests;
}

// The tests of XML Namespaces 1.0 and its errata.
bool IsNamespaceCase(const TestCase& test)
{
    return test.recommendation.compare(0, 5, "NS1.0") == 0 && (test.part == "eduni-ns10" || test.part == "eduni-nse");
}

// Whether the document refers to an external entity or subset, which the
// reader passes over.
bool UsesExternalEntities(const TestCase& test) { return test.entities != "none"; }

// The cases checked: XML 1.0 (any edition's errata, but not XML 1.1 or the
// namespace recommendations) for a processor of the fifth edition, with
// external entities or without, and the types with a required outcome
// ("error" leaves the processor free).
bool IsSelected(const TestCase& test)
{
    if (IsNamespaceCase(test))
        return true;
    const bool xml10 = test.recommendation.compare(0, 6, "XML1.0") == 0
        && (test.version.empty() || HasToken(test.version, "1.0"));
    const bool fifthEdition = test.edition.empty() || HasToken(test.edition, "5");
    const bool decided = test.type == "valid" || test.type == "invalid" || test.type == "not-wf";
    return xml10 && fifthEdition && decided;
}

// The options of the reader under test, set in this one place: those of a
// conforming processor, reading names with namespaces for the namespace
// cases, and external entities through resolver when there is one.
void SetReaderOptions(Olvex::ReaderOptions& reader, const TestCase& test, Olvex::EntityResolver* resolver)
{
    reader.SetEntityResolver(resolver);
    reader.ProcessNamespaces(IsNamespaceCase(test));
    reader.RequireWellFormedness(true);
    reader.AllowDocumentTypeDeclaration(true);
    reader.SkipIgnorableWhitespace(false);
    reader.NormalizeLineEnds(true);
    reader.NormalizeAttributeValues(true);
    reader.ApplyDeclaredEncoding(true);
}

// Writes the events in the first canonical form of the suite's xmltest
// (canonxml.html): attributes in code point order, the special characters
// and TAB, LF and CR as references, no comments, no text outside the document
// element, an empty element as a start and an end tag.
class CanonicalWriter : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    void StartElement(const char* name) override
    {
        CloseStartTag();
        tagName = name;
        tagOpen = true;
        ++depth;
    }
    void Attribute(const char* name, const char* value) override { attributes.emplace_back(name, value); }
    void Characters(const char* text) override
    {
        CloseStartTag();
        if (depth > 0)
            Escape(text);
    }
    // The form has one space after the target, even before empty data.
    void ProcessingInstruction(const char* target, const char* data) override
    {
        CloseStartTag();
        output += "<?";
        output += target;
        output += ' ';
        output += data;
        output += "?>";
    }
    void EndElement(const char* name) override
    {
        CloseStartTag();
        --depth;
        output += "</";
        output += name;
        output += '>';
    }

    std::string output;

private:
    // Attributes come after their StartElement, so a start tag is written
    // only at the next event, when all of them are known.
    void CloseStartTag()
    {
        if (!tagOpen)
            return;
        std::sort(attributes.begin(), attributes.end());
        output += '<';
        output += tagName;
        for (const auto& [name, value] : attributes) {
            output += ' ';
            output += name;
            output += "=\"";
            Escape(value.c_str());
            output += '"';
        }
        output += '>';
        attributes.clear();
        tagOpen = false;
    }

    void Escape(const char* text)
    {
        for (; *text != '\0'; ++text) {
            switch (*text) {
            case '&': output += "&amp;"; break;
            case '<': output += "&lt;"; break;
            case '>': output += "&gt;"; break;
            case '"': output += "&quot;"; break;
            case '\t': output += "&#9;"; break;
            case '\n': output += "&#10;"; break;
            case '\r': output += "&#13;"; break;
            default: output += *text; break;
            }
        }
    }

    std::string tagName;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool tagOpen = false;
    int depth = 0;
};

// An output in the second canonical form has a document type that holds the
// notations, which the reader does not report, before the document element:
// first, or after processing instructions (ibm29v01 has one there).
bool IsSecondCanonicalForm(const std::string& output)
{
    std::size_t at = 0;
    while (output.compare(at, 2, "<?") == 0) {
        at = output.find("?>", at);
        if (at == std::string::npos)
            return false;
        at += 2;
    }
    return output.compare(at, 9, "<!DOCTYPE") == 0;
}

std::string Visible(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '"' || c == '\\')
            shown += std::string("\\") + c;
        else
            shown += c;
    }
    return shown;
}

std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const std::size_t at = static_cast<std::size_t>(mismatch.first - expected.begin());
    const std::size_t from = at < 20 ? 0 : at - 20;
    return "canonical output differs at byte " + std::to_string(at) + ": expected \""
        + Visible(expected.substr(from, at - from + 20)) + "\", got \"" + Visible(actual.substr(from, at - from + 20))
        + "\"";
}

// What a case expects, and the row of the summary that counts it.
enum class Kind {
    NotWellFormed,
    Invalid,
    ValidWithoutOutput,
    ValidWithOutput,
    ValidWithSecondFormOutput,
    NamespacesNotWellFormed,
    NamespacesWellFormed,
    ExternalWellFormed,
    ResolvedNotWellFormed,
    ResolvedWellFormed,
    ResolvedWithOutput,
    ResolvedWithSecondFormOutput,
};

const char* const sKindNames[] = {
    "not-wf, refused",
    "invalid, accepted",
    "valid without output, accepted",
    "valid with output, accepted with the same output",
    "valid with output in the second canonical form, accepted",
    "namespaces, not-wf, refused",
    "namespaces, valid, invalid or error, accepted",
    "external entities, valid or invalid, accepted (entities passed over)",
    "external entities read, not-wf, refused",
    "external entities read, invalid or valid without output, accepted",
    "external entities read, valid with output, accepted with the same output",
    "external entities read, valid with output in the second canonical form, accepted",
};

// What a pull reader with the same options makes of the document: its
// events in canonical form, then the error that ended it, if any, with its
// place.
std::string ReadByPulling(const TestCase& test, Olvex::EntityResolver* resolver)
{
    QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(Widen(test.path).c_str());
    QelBase::SmartPtrI<Olvex::PullReader> reader = Olvex::CreatePullReader();
    SetReaderOptions(*reader, test, resolver);
    QelBase::SmartPtrI<CanonicalWriter> canonical(new CanonicalWriter);
    try {
        reader->Start(*source);
        for (Olvex::PullEvent event; (event = reader->Next()) != Olvex::PullEvent::END_OF_DOCUMENT;) {
            switch (event) {
            case Olvex::PullEvent::START_ELEMENT:
                canonical->StartElement(reader->GetName());
                for (std::size_t i = 0; i < reader->GetAttributeCount(); ++i)
                    canonical->Attribute(reader->GetAttributeName(i), reader->GetAttributeValue(i));
                break;
            case Olvex::PullEvent::END_ELEMENT: canonical->EndElement(reader->GetName()); break;
            case Olvex::PullEvent::CHARACTERS: canonical->Characters(reader->GetText()); break;
            case Olvex::PullEvent::PROCESSING_INSTRUCTION:
                canonical->ProcessingInstruction(reader->GetName(), reader->GetText());
                break;
            default: break;
            }
        }
    } catch (const QelBase::Message& error) {
        const Olvex::Location where = reader->GetLocation();
        return canonical->output + "|" + std::to_string(where.line) + ":" + std::to_string(where.column) + " "
            + Narrow(error.GetMessage());
    }
    return canonical->output;
}

struct Outcome {
    Kind kind = Kind::NotWellFormed;
    bool passed = false;
    // Why the case failed: what was expected and what happened.
    std::string failure;
};

bool IsRefusal(Kind kind)
{
    return kind == Kind::NotWellFormed || kind == Kind::NamespacesNotWellFormed || kind == Kind::ResolvedNotWellFormed;
}

bool ComparesOutput(Kind kind) { return kind == Kind::ValidWithOutput || kind == Kind::ResolvedWithOutput; }

// The kind of a case read with or without reading its external entities,
// and the output it must give.
Kind KindOf(const TestCase& test, bool resolved, std::string& expected)
{
    if (test.type == "not-wf")
        return resolved ? Kind::ResolvedNotWellFormed : Kind::NotWellFormed;
    if (test.type == "invalid" || test.outputPath.empty())
        return resolved ? Kind::ResolvedWellFormed : test.type == "invalid" ? Kind::Invalid : Kind::ValidWithoutOutput;
    expected = ReadFile(test.outputPath);
    if (IsSecondCanonicalForm(expected))
        return resolved ? Kind::ResolvedWithSecondFormOutput : Kind::ValidWithSecondFormOutput;
    return resolved ? Kind::ResolvedWithOutput : Kind::ValidWithOutput;
}

Outcome CheckAs(const TestCase& test, Kind kind, const std::string& expected, Olvex::EntityResolver* resolver);

// One outcome for a standalone or namespace case; for one with external
// entities, one as read without a resolver, which passes over what they
// hold (only the acceptance of a valid or invalid case is checked then), and
// one as read with the shipped resolver over the suite's own files, which
// must give everything that a standalone case must.
std::vector<Outcome> Check(const TestCase& test)
{
    std::string expected;
    // The namespace cases' outputs are not in the first canonical form of
    // names as written, so only the outcome is checked.
    if (IsNamespaceCase(test))
        return {CheckAs(test, test.type == "not-wf" ? Kind::NamespacesNotWellFormed : Kind::NamespacesWellFormed,
                        expected, nullptr)};
    if (!UsesExternalEntities(test))
        return {CheckAs(test, KindOf(test, false, expected), expected, nullptr)};
    std::vector<Outcome> outcomes;
    if (test.type != "not-wf")
        outcomes.push_back(CheckAs(test, Kind::ExternalWellFormed, expected, nullptr));
    // Files anywhere in the suite, as some tests refer to others' folders.
    const std::string& root = test.suiteDirectory;
    const std::string document = test.path.substr(root.size() + 1);
    QelBase::SmartPtrI<Olvex::EntityResolver> resolver
        = Olvex::CreateFileEntityResolver(root.c_str(), nullptr, document.c_str());
    const Kind kind = KindOf(test, true, expected);
    outcomes.push_back(CheckAs(test, kind, expected, resolver.Get()));
    return outcomes;
}

Outcome CheckAs(const TestCase& test, Kind kind, const std::string& expected, Olvex::EntityResolver* resolver)
{
    Outcome outcome;
    outcome.kind = kind;
    // A missing document is the runner's fault, not a refusal, so the source
    // is opened outside the parse.
    QelBase::SmartPtrI<Olvex::Source> source = Olvex::CreateFileSource(Widen(test.path).c_str());
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    SetReaderOptions(*reader, test, resolver);
    QelBase::SmartPtrI<CanonicalWriter> canonical(new CanonicalWriter);
    reader->SetEventHandler(canonical.Get());
    // The pull reader must read every case as the push reader does.
    const std::string pulled = ReadByPulling(test, resolver);
    try {
        reader->Parse(*source);
    } catch (const QelBase::Message& error) {
        const Olvex::Location where = reader->GetLocation();
        const std::string pushed = canonical->output + "|" + std::to_string(where.line) + ":"
            + std::to_string(where.column) + " " + Narrow(error.GetMessage());
        outcome.passed = IsRefusal(outcome.kind);
        if (!outcome.passed)
            outcome.failure = "refused at " + std::to_string(where.line) + ":" + std::to_string(where.column)
                + " (" + Narrow(error.GetMessage()) + "), expected acceptance";
        else if (pulled != pushed)
            outcome = Outcome{outcome.kind, false, "the pull reader differs: " + FirstDifference(pushed, pulled)};
        return outcome;
    }
    if (pulled != canonical->output) {
        outcome.failure = "the pull reader differs: " + FirstDifference(canonical->output, pulled);
        return outcome;
    }
    if (IsRefusal(outcome.kind))
        outcome.failure = "accepted, expected a refusal";
    else if (ComparesOutput(outcome.kind) && canonical->output != expected)
        outcome.failure = FirstDifference(expected, canonical->output);
    else
        outcome.passed = true;
    return outcome;
}

struct KnownFailure {
    std::string reason;
    unsigned long line;
};

std::map<std::string, KnownFailure> ReadKnownFailures(const std::string& path, std::vector<std::string>& reasons)
{
    std::istringstream stream(ReadFile(path));
    std::map<std::string, KnownFailure> known;
    std::string text;
    for (unsigned long line = 1; std::getline(stream, text); ++line) {
        const std::size_t start = text.find_first_not_of(" \t\r");
        if (start == std::string::npos || text[start] == '#')
            continue;
        const std::size_t idEnd = text.find_first_of(" \t", start);
        const std::size_t reasonStart = idEnd == std::string::npos ? idEnd : text.find_first_not_of(" \t", idEnd);
        const std::string where = path + ":" + std::to_string(line);
        if (reasonStart == std::string::npos)
            throw RunnerError(where + ": a listed case needs a reason after its ID");
        const std::string id = text.substr(start, idEnd - start);
        const std::string reason = text.substr(reasonStart, text.find_last_not_of(" \t\r") + 1 - reasonStart);
        if (!known.emplace(id, KnownFailure{reason, line}).second)
            throw RunnerError(where + ": " + id + " is listed twice");
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(reason);
    }
    return known;
}

const char* const sListHeader = R"(# Cases of the W3C XML Conformance Test Suite that Olvex fails today, checked
# by the Conformance.XML test (tests/conformance/ConformanceRunner.cpp; see
# docs/conformance.md). One case per line: the test's ID, then why it fails.
# The test fails for a failing case that is not listed here and for a listed
# case that passes, so this list only shrinks. Regenerate it with
# OlvexConformance --print-failures, which keeps the reasons given here.
)";

// Prints the failures grouped by reason, the groups in the order of the list;
// failures that are not listed come last, with what was seen as their reason.
void PrintList(const std::vector<std::pair<TestCase, Outcome>>& failures,
               const std::map<std::string, KnownFailure>& known, std::vector<std::string> reasons)
{
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& [test, outcome] : failures) {
        const auto listed = known.find(test.id);
        const std::string reason = listed != known.end() ? listed->second.reason : outcome.failure;
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(reason);
        lines.emplace_back(test.id, reason);
    }
    std::fputs(sListHeader, stdout);
    for (const std::string& reason : reasons) {
        bool first = true;
        for (const auto& [id, lineReason] : lines) {
            if (lineReason != reason)
                continue;
            if (first)
                std::fputs("\n", stdout);
            first = false;
            std::printf("%s %s\n", id.c_str(), reason.c_str());
        }
    }
}

void PrintRow(const std::string& name, const Tally& tally)
{
    std::printf("| %s | %lu | %lu | %lu |\n", name.c_str(), tally.cases, tally.passed, tally.listed);
}

int Run(bool printFailures, const std::string& suiteDirectory, const std::string& knownFailuresPath)
{
    std::vector<std::string> reasons;
    const std::map<std::string, KnownFailure> known = ReadKnownFailures(knownFailuresPath, reasons);
    std::vector<std::pair<std::string, Tally>> byPart;
    Tally byKind[std::size(sKindNames)];
    std::vector<std::pair<TestCase, Outcome>> failures;
    std::set<std::string> selected;
    std::vector<std::string> problems;
    for (const Part& part : FindParts(suiteDirectory)) {
        Tally& partTally = byPart.emplace_back(part.name, Tally()).second;
        for (const TestCase& test : ReadCatalogue(part)) {
            if (!IsSelected(test))
                continue;
            selected.insert(test.id);
            // A case with two outcomes passes when both do, and fails with
            // the reasons of those that fail.
            Outcome outcome;
            outcome.passed = true;
            for (const Outcome& part : Check(test)) {
                Tally& tally = byKind[static_cast<std::size_t>(part.kind)];
                ++tally.cases;
                tally.passed += part.passed;
                tally.listed += known.count(test.id) != 0;
                outcome.passed = outcome.passed && part.passed;
                if (!part.passed)
                    outcome.failure += (outcome.failure.empty() ? "" : "; ") + part.failure;
            }
            const bool listed = known.count(test.id) != 0;
            ++partTally.cases;
            partTally.passed += outcome.passed;
            partTally.listed += listed;
            if (!outcome.passed) {
                failures.emplace_back(test, outcome);
                if (!listed)
                    problems.push_back("FAIL " + test.id + " (" + test.part + ", " + test.path + "): "
                                       + outcome.failure);
            } else if (listed) {
                problems.push_back("PASSES " + test.id + " (" + test.part + "), listed as \""
                                   + known.at(test.id).reason + "\": remove it from the list");
            }
        }
    }
    for (const auto& [id, failure] : known) {
        if (selected.count(id) == 0)
            problems.push_back("LISTED " + id + " (" + knownFailuresPath + ":" + std::to_string(failure.line)
                               + ") is not a selected case of the suite");
    }
    if (printFailures) {
        PrintList(failures, known, reasons);
        return 0;
    }
    std::puts("| Part | Cases | Passed | Listed |\n| --- | ---: | ---: | ---: |");
    Tally total;
    for (const auto& [name, tally] : byPart) {
        PrintRow(name, tally);
        total.cases += tally.cases;
        total.passed += tally.passed;
        total.listed += tally.listed;
    }
    PrintRow("all", total);
    std::puts("\n| Type, expected outcome | Cases | Passed | Listed |\n| --- | ---: | ---: | ---: |");
    for (std::size_t kind = 0; kind < std::size(sKindNames); ++kind)
        PrintRow(sKindNames[kind], byKind[kind]);
    if (problems.empty())
        return 0;
    std::printf("\n%zu problems (unlisted failures, listed cases that pass, unknown listed IDs):\n", problems.size());
    for (const std::string& problem : problems)
        std::printf("%s\n", problem.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool printFailures = !arguments.empty() && arguments[0] == "--print-failures";
    if (arguments.size() != (printFailures ? 3u : 2u)) {
        std::fprintf(stderr, "Usage: %s [--print-failures] SUITE_DIRECTORY KNOWN_FAILURES\n", argv[0]);
        return 2;
    }
    Olvex::Initializer initializer;
    try {
        return Run(printFailures, arguments[printFailures ? 1 : 0], arguments[printFailures ? 2 : 1]);
    } catch (const QelBase::Message& error) {
        std::fprintf(stderr, "%s\n", Narrow(error.GetMessage()).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 2;
}
