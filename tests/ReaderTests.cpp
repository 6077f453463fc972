#include "Olvex/Olvex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Records events into a log shared by several handlers, each line tagged
// with the handler's name. Counted, or owned by the test.
template <class Counting> class BasicLogger : public Olvex::UTF8EventHandler, public Counting {
public:
    BasicLogger(std::string name, Events& log) : name(std::move(name)), log(log) { }

    void StartElement(const char* element) override
    {
        Record("start " + std::string(element));
        if (onStart)
            onStart(element);
    }
    void Attribute(const char* key, const char* value) override { Record("attr " + std::string(key) + "=" + value); }
    void Characters(const char* text) override { Record("text " + std::string(text)); }
    void Comment(const char* text) override { Record("comment " + std::string(text)); }
    void ProcessingInstruction(const char* target, const char* data) override
    {
        Record("pi " + std::string(target) + "|" + data);
    }
    void DocumentType(const char* name, const char*, const char* systemId, const char*) override
    {
        Record("doctype " + std::string(name) + " " + (systemId ? systemId : "-"));
    }
    void StartPrefixMapping(const char* prefix, const char* uri) override
    {
        Record("map " + std::string(prefix) + "=" + uri);
    }
    void EndPrefixMapping(const char* prefix) override { Record("unmap " + std::string(prefix)); }
    void SkippedEntity(const char* entity) override { Record("skip " + std::string(entity)); }
    void EndElement(const char* element) override
    {
        Record("end " + std::string(element));
        if (onEnd)
            onEnd(element);
    }

    std::function<void(const std::string&)> onStart;
    std::function<void(const std::string&)> onEnd;

private:
    void Record(const std::string& line) { log.push_back(name + ": " + line); }

    std::string name;
    Events& log;
};

using Logger = BasicLogger<QelSynch::ReferenceCountedImpl<unsigned int>>;
using OwnedLogger = BasicLogger<QelSynch::NotReferenceCounted>;

struct ReaderFixture : ::testing::Test {
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    Events log;
    QelBase::SmartPtrI<Logger> a{new Logger("A", log)};
    QelBase::SmartPtrI<Logger> b{new Logger("B", log)};

    std::wstring ParseError(const std::function<void()>& parse)
    {
        try {
            parse();
        } catch (const QelBase::Message& error) {
            return error.GetMessage();
        }
        return L"(no error)";
    }
};

TEST_F(ReaderFixture, FactoryHandsOutTheOnlyReference)
{
    QelBase::ReturnPtrI<Olvex::UTF8Reader> fresh = Olvex::CreateUTF8Reader();
    EXPECT_EQ(dynamic_cast<QelSynch::ReferenceCountedImpl<unsigned int>*>(fresh.Get())->GetReferenceCount(), 1u);
}

TEST_F(ReaderFixture, HandlerSwitchedInStartElementReceivesTheElementsContent)
{
    a->onStart = [&](const std::string& element) {
        if (element == "e")
            reader->SetEventHandler(b.Get());
    };
    reader->SetEventHandler(a.Get());
    reader->Parse("<r><e k='v'>t<c/><!--x--></e><s/></r>");
    EXPECT_EQ(log,
              (Events{"A: start r", "A: start e", "A: attr k=v", "B: text t", "B: start c", "B: end c", "B: comment x",
                      "A: end e", "A: start s", "A: end s", "A: end r"}));
}

TEST_F(ReaderFixture, ProcessingInstructionsFollowTheHandlerStackAsCommentsDo)
{
    a->onStart = [this](const std::string& element) {
        if (element == "b")
            reader->SetEventHandler(b.Get());
    };
    reader->SetEventHandler(a.Get());
    reader->Parse("<?s x?><a><?p?><b><?q d?><!--c--></b></a><?t?>");
    EXPECT_EQ(log, (Events{"A: pi s|x", "A: start a", "A: pi p|", "A: start b", "B: pi q|d", "B: comment c",
                           "A: end b", "A: end a", "A: pi t|"}));
}

// The mappings of an element go where its StartElement and EndElement go.
TEST_F(ReaderFixture, PrefixMappingsFollowTheHandlerStackAsTheirElementsDo)
{
    a->onStart = [this](const std::string& element) {
        if (element == "{urn:e}e")
            reader->SetEventHandler(b.Get());
    };
    reader->SetEventHandler(a.Get());
    reader->ProcessNamespaces(true);
    reader->Parse("<r xmlns:p='urn:p'><e xmlns='urn:e' p:k='v'><c xmlns:q='urn:q'/></e></r>");
    EXPECT_EQ(log, (Events{"A: map p=urn:p", "A: start r", "A: map =urn:e", "A: start {urn:e}e", "A: attr {urn:p}k=v",
                           "B: map q=urn:q", "B: start {urn:e}c", "B: end {urn:e}c", "B: unmap q", "A: end {urn:e}e",
                           "A: unmap ", "A: end r", "A: unmap p"}));
    log.clear();
    reader->ProcessNamespaces(false);
    reader->Parse("<p:r xmlns:p='urn:p'/>");
    EXPECT_EQ(log, (Events{"A: start p:r", "A: attr xmlns:p=urn:p", "A: end p:r"}));
}

// One in an attribute value goes where the attribute goes, also when the
// element's content goes elsewhere.
TEST_F(ReaderFixture, SkippedEntitiesFollowTheHandlerStack)
{
    a->onStart = [this](const std::string& element) {
        if (element == "e")
            reader->SetEventHandler(b.Get());
    };
    reader->AllowDocumentTypeDeclaration(true);
    for (const bool namespaces : {false, true}) {
        log.clear();
        reader->SetEventHandler(a.Get());
        reader->ProcessNamespaces(namespaces);
        reader->Parse("<!DOCTYPE r SYSTEM 'r.dtd'><r>&x;<e k='&y;'>&z;</e></r>");
        EXPECT_EQ(log,
                  (Events{"A: doctype r r.dtd", "A: start r", "A: skip x", "A: start e", "A: skip y",
                          "A: attr k=", "B: skip z", "A: end e", "A: end r"}));
    }
}

TEST_F(ReaderFixture, DocumentTypeReachesTheHandlerOnlyWhenDeclarationsAreRead)
{
    reader->SetEventHandler(a.Get());
    reader->AllowDocumentTypeDeclaration(true);
    reader->Parse("<!DOCTYPE a SYSTEM 'a.dtd'><a/>");
    EXPECT_EQ(log, (Events{"A: doctype a a.dtd", "A: start a", "A: end a"}));
    reader->AllowDocumentTypeDeclaration(false);
    EXPECT_EQ(ParseError([&] { reader->Parse("<!DOCTYPE a><a/>"); }), L"DTD is not supported.");
}

TEST_F(ReaderFixture, NullHandlerInsideAnElementDropsItsContentButNotItsEnd)
{
    a->onStart = [&](const std::string& element) {
        if (element == "e")
            reader->SetEventHandler(nullptr);
    };
    reader->SetEventHandler(a.Get());
    reader->Parse("<r><e>t<c/></e>u</r>");
    EXPECT_EQ(log, (Events{"A: start r", "A: start e", "A: end e", "A: text u", "A: end r"}));
}

TEST_F(ReaderFixture, HandlerReferencesFollowTheStack)
{
    reader->SetEventHandler(a.Get());
    EXPECT_EQ(a->GetReferenceCount(), 2u);
    reader->SetEventHandler(a.Get());
    EXPECT_EQ(a->GetReferenceCount(), 2u) << "setting the same handler changes no count";

    unsigned int insideCount = 0;
    a->onStart = [&](const std::string&) {
        reader->SetEventHandler(b.Get());
        insideCount = b->GetReferenceCount();
    };
    b->onEnd = [&](const std::string&) {};
    reader->Parse("<r/>");
    EXPECT_EQ(insideCount, 2u) << "the element's level holds B";
    EXPECT_EQ(b->GetReferenceCount(), 1u) << "released when the element ends";
    EXPECT_EQ(a->GetReferenceCount(), 3u) << "document level plus the attribute handler";
    reader->SetEventHandler(nullptr);
    EXPECT_EQ(a->GetReferenceCount(), 2u);
    reader = nullptr;
    EXPECT_EQ(a->GetReferenceCount(), 1u) << "the reader releases everything it holds";
}

// Handlers that live in an object on the stack: the reader holds them at
// every level of its stack, through parses that succeed and one that fails,
// and never deletes them (which the address sanitizer would report).
TEST(CallerOwnedHandlers, ServeParseAfterParseAndTheHandlerStack)
{
    Olvex::Initializer initializer;
    Events log;
    struct Handlers {
        OwnedLogger document;
        OwnedLogger element;
    } handlers{{"A", log}, {"B", log}};
    QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
    handlers.document.onStart = [&](const std::string& element) {
        if (element == "e")
            reader->SetEventHandler(&handlers.element);
    };
    reader->SetEventHandler(&handlers.document);
    for (int pass = 0; pass < 2; ++pass) {
        log.clear();
        reader->Parse("<r><e k='v'>t</e></r>");
        EXPECT_EQ(log, (Events{"A: start r", "A: start e", "A: attr k=v", "B: text t", "A: end e", "A: end r"}))
            << "pass " << pass;
    }
    log.clear();
    EXPECT_THROW(reader->Parse("<r><e>t</r>"), Olvex::Exception);
    reader->Parse("<s/>");
    EXPECT_EQ(log, (Events{"A: start r", "A: start e", "B: text t", "A: start s", "A: end s"}));
    reader = nullptr;
}

TEST_F(ReaderFixture, WithoutAHandlerEventsAreDroppedAndErrorsStillThrown)
{
    reader->Parse("<r><e k='v'>t</e></r>");
    EXPECT_EQ(ParseError([&] { reader->Parse("<r>"); }), L"Malformed XML.");
}

TEST_F(ReaderFixture, OptionsReachTheParser)
{
    reader->SetEventHandler(a.Get());
    reader->Parse("<r> <e/> </r>");
    reader->SkipIgnorableWhitespace(false);
    reader->Parse("<r> </r>");
    EXPECT_EQ(ParseError([&] { reader->Parse("<r/><s/>"); }), L"Only one document element allowed.");
    reader->AllowMultipleDocumentElements(true);
    reader->Parse("<t/><u/>");
    EXPECT_EQ(log,
              (Events{"A: start r", "A: start e", "A: end e", "A: end r", "A: start r", "A: text  ", "A: end r",
                      "A: start r", "A: end r", "A: start t", "A: end t", "A: start u", "A: end u"}));
}

TEST_F(ReaderFixture, EmptyInputGivesNoEventsAndNoError)
{
    reader->SetEventHandler(a.Get());
    reader->Parse("");
    reader->Parse(L"");
    EXPECT_TRUE(log.empty());
}

TEST_F(ReaderFixture, WideStringsAreReadAsUTF32)
{
    reader->SetEventHandler(a.Get());
    reader->Parse(L"<r k='\u0416'>\u00E9\u20AC\U0001F600</r>");
    EXPECT_EQ(log,
              (Events{"A: start r", "A: attr k=\xD0\x96", "A: text \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "A: end r"}));
    EXPECT_EQ(ParseError([&] { reader->Parse(L"\u0416<r/>"); }),
              L"Olvex::XMLBuffer::AppendChunk_UTF32(): Cannot determine character encoding.");
}

TEST_F(ReaderFixture, NullStringsAreRefused)
{
    EXPECT_EQ(ParseError([&] { reader->Parse(static_cast<const char*>(nullptr)); }),
              L"Olvex::UTF8ReaderImpl::Parse(): Null string.");
    EXPECT_EQ(ParseError([&] { reader->Parse(static_cast<const wchar_t*>(nullptr)); }),
              L"Olvex::UTF8ReaderImpl::Parse(): Null string.");
}

TEST_F(ReaderFixture, HandlerExceptionReachesTheCallerUnchanged)
{
    a->onStart = [](const std::string& element) {
        if (element == "boom")
            throw std::runtime_error("from handler");
    };
    reader->SetEventHandler(a.Get());
    EXPECT_THROW(reader->Parse("<r><boom/></r>"), std::runtime_error);
}

TEST_F(ReaderFixture, FailedParseLeavesTheStackAtTheCallersLevel)
{
    a->onStart = [&](const std::string& element) {
        if (element == "inner")
            reader->SetEventHandler(b.Get());
    };
    reader->SetEventHandler(a.Get());
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(ParseError([&] { reader->Parse("<r><inner><x></y>"); }),
                  L"Closing tag does not match the opening tag.");
    log.clear();
    reader->Parse("<next/>");
    EXPECT_EQ(log, (Events{"A: start next", "A: end next"})) << "the next document starts at the document level";
    EXPECT_EQ(b->GetReferenceCount(), 1u) << "entries pushed by the failed parses were released";
}

// A caller's source that hands out one byte per read.
class TrickleSource : public Olvex::Source, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    TrickleSource(std::string bytes, const char* encoding) : bytes(std::move(bytes)), encoding(encoding) { }
    const char* GetEncoding() override { return encoding; }
    void ReadBytes(QelDataType::Binary& buffer) override
    {
        const std::size_t count = offset < bytes.size() ? 1 : 0;
        std::memcpy(buffer.GetData(), bytes.data() + offset, count);
        buffer.SetSize(count);
        offset += count;
    }

private:
    std::string bytes;
    const char* encoding;
    std::size_t offset = 0;
};

TEST_F(ReaderFixture, CustomSourceGivesTheSameEventsAsTheString)
{
    const std::string document = "<?xml version='1.0'?><r a='&lt;1'>x &amp; \xC3\xA9<![CDATA[c]]><!--m--><e/></r>";
    reader->SetEventHandler(a.Get());
    reader->Parse(document.c_str());
    const Events fromString = log;
    log.clear();
    for (const char* encoding : {"UTF-8", static_cast<const char*>(nullptr)}) {
        QelBase::SmartPtrI<TrickleSource> source(new TrickleSource(document, encoding));
        reader->Parse(*source);
        EXPECT_EQ(log, fromString);
        log.clear();
    }
    QelBase::SmartPtrI<TrickleSource> empty(new TrickleSource("", nullptr));
    reader->Parse(*empty);
    EXPECT_TRUE(log.empty());
}

} // namespace
