/*
 * Tests the file-based entity resolver. The fixture builds a temporary tree that holds a document
 * folder "doc", a "dtd" folder and an entity file beside it, a symbolic link inside "doc" that
 * points out of it, and a catalogue that maps one public identifier to a path. Resolve asks a
 * resolver for a single entity and reads the returned source whole. The tests check which
 * identifiers open a file and which give nothing, and that a document reads its DTD through the
 * catalogue. They also check that a bad folder or catalogue is refused when the resolver is
 * created, and that an exception thrown by a resolver leaves both the push reader and the pull
 * reader unchanged.
 */
#include "Olvex/Olvex.h"
#include "Qel/QelFileSystem.h"
#include "PublicParsing.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct FileEntityResolverFixture : ::testing::Test, OlvexTest::TemporaryFolder {
    // A member, so it is built after the temporary folder and destroyed before it, around each
    // test body.
    Olvex::Initializer initializer;

    FileEntityResolverFixture() : TemporaryFolder("olvex-resolver")
    {
        std::filesystem::create_directories(Path("doc/sub"));
        std::filesystem::create_directories(Path("dtd"));
        // The resolver is later rooted at "doc", so only these two files are inside it, and
        // "outside.ent" and "dtd/" lie beyond it.
        Put("doc/sub/x.ent", "sub");
        Put("doc/y.ent", "top");
        Put("outside.ent", "out");
        Put("dtd/xhtml.dtd", "<!ENTITY nbsp '&#160;'>");
        // A catalogue line is a public identifier, a tab, then a path. A comment line and a blank
        // line are accepted, and the refusal test shows that a line without the tab is an error.
        Put("catalogue", "# public identifiers\n-//W3C//DTD XHTML 1.0 Strict//EN\tdtd/xhtml.dtd\n\n");
        // The link lies inside "doc" but leads out of it; the "link.ent" case expects "none", so a
        // link that leaves the folder is not followed.
        std::filesystem::create_symlink(Path("outside.ent"), Path("doc/link.ent"));
    }

    // What the resolver gives for the identifiers, read whole; "none" for
    // none.
    static std::string Resolve(Olvex::EntityResolver& resolver, const char* publicId, const char* systemId,
                               const char* base)
    {
        QelBase::SmartPtrI<Olvex::Source> source = resolver.ResolveEntity("e", publicId, systemId, base);
        // A null source means the resolver declined; "none" lets the table compare both outcomes
        // as strings.
        if (!source)
            return "none";
        QelBase::StrongPtr<QelDataType::Binary> chunk(QelDataType::CreateBinary(64, nullptr));
        std::string bytes;
        // Reads 64 bytes at a time until a read delivers zero bytes, which is how a source signals
        // its end.
        for (source->ReadBytes(*chunk); chunk->GetSize() > 0; source->ReadBytes(*chunk))
            bytes.append(static_cast<const char*>(chunk->GetData()), chunk->GetSize());
        return bytes;
    }
};

TEST_F(FileEntityResolverFixture, OpensOnlyFilesInsideTheFolderOrInTheCatalogue)
{
    QelBase::SmartPtrI<Olvex::EntityResolver> resolver
        = Olvex::CreateFileEntityResolver(Path("doc").c_str(), Path("catalogue").c_str());
    // Relative system identifiers are taken against the base, and both are relative to "doc". A
    // "../" that stays inside works. Leaving the folder, absolute paths, file and http identifiers
    // or bases, the link, a directory and a missing file all give "none". A catalogued public
    // identifier overrides its system identifier, and an unknown one falls back to the system
    // identifier.
    const struct {
        const char* publicId;
        std::string systemId;
        const char* base;
        std::string expected;
    } cases[] = {
        {nullptr, "sub/x.ent", "", "sub"},
        {nullptr, "x.ent", "sub/a.dtd", "sub"},
        {nullptr, "../y.ent", "sub/a.dtd", "top"},
        {nullptr, "./sub/../y.ent", "", "top"},
        {nullptr, "../outside.ent", "", "none"},
        {nullptr, "../../outside.ent", "sub/a.dtd", "none"},
        {nullptr, Path("outside.ent"), "", "none"},
        {nullptr, "file://" + Path("doc/y.ent"), "", "none"},
        {nullptr, "http://example.org/y.ent", "", "none"},
        {nullptr, "y.ent", "http://example.org/a.dtd", "none"},
        {nullptr, "link.ent", "", "none"},
        {nullptr, "sub", "", "none"},
        {nullptr, "missing.ent", "", "none"},
        {"-//W3C//DTD XHTML 1.0 Strict//EN", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd", "",
         "<!ENTITY nbsp '&#160;'>"},
        {"-//Other//EN", "y.ent", "", "top"},
    };
    // The failure message names the system identifier and base, because several cases share an
    // expected value.
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(*resolver, c.publicId, c.systemId.c_str(), c.base), c.expected) << c.systemId << " " << c.base;
}

TEST_F(FileEntityResolverFixture, ReadsAnXHTMLDocumentThroughTheCatalogue)
{
    QelBase::SmartPtrI<Olvex::EntityResolver> resolver
        = Olvex::CreateFileEntityResolver(Path("doc").c_str(), Path("catalogue").c_str());
    // The system identifier is a remote address that the resolver refuses, so the DTD can come
    // only from the catalogue entry for the public identifier.
    const std::string document = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                                 "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html>a&nbsp;b</html>";
    const auto parse = [&](Olvex::UTF8Reader& reader) {
        reader.SetConformingOptions();
        reader.SetEntityResolver(resolver.Get());
        reader.Parse(document.c_str());
    };
    // &nbsp; comes from the catalogued DTD as &#160;, which is U+00A0 and is encoded in UTF-8 as
    // the two bytes C2 A0 in the expected text.
    EXPECT_EQ(OlvexTest::ParseWith(parse), (std::vector<std::string>{"start html", "text a\xC2\xA0" "b", "end html"}));
}

TEST_F(FileEntityResolverFixture, RefusesABadFolderOrCatalogue)
{
    // A missing folder and a file given in place of a folder are both Olvex::Exception. A null
    // folder is an invalid argument, and a missing catalogue passes through as the file layer's
    // FileException.
    EXPECT_THROW(Olvex::CreateFileEntityResolver(Path("none").c_str()), Olvex::Exception);
    EXPECT_THROW(Olvex::CreateFileEntityResolver(Path("doc/y.ent").c_str()), Olvex::Exception);
    EXPECT_THROW(Olvex::CreateFileEntityResolver(nullptr), QelBase::InvalidArgumentException);
    EXPECT_THROW(Olvex::CreateFileEntityResolver(Path("doc").c_str(), Path("none").c_str()),
                 QelFileSystem::FileException);
    // A space in place of the tab makes the only line invalid, and the message gives its number.
    Put("bad-catalogue", "-//No tab//EN dtd/xhtml.dtd\n");
    try {
        Olvex::CreateFileEntityResolver(Path("doc").c_str(), Path("bad-catalogue").c_str());
        FAIL();
    } catch (const Olvex::Exception& error) {
        EXPECT_STREQ(error.GetMessage(), L"Invalid catalogue line 1.");
    }
}

// What a resolver throws reaches the caller as it was, from both readers.
struct Refusal : std::runtime_error {
    // A type of its own, so that EXPECT_THROW proves the resolver's exception arrives unwrapped.
    Refusal() : std::runtime_error("refused") { }
};

class ThrowingResolver : public Olvex::EntityResolver, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    QelBase::ReturnPtrI<Olvex::Source> ResolveEntity(const char*, const char*, const char*, const char*) override
    {
        // Every request throws, so the first external reference ends the parse.
        throw Refusal();
    }
};

TEST(EntityResolverErrors, AResolversExceptionReachesTheCaller)
{
    Olvex::Initializer initializer;
    QelBase::SmartPtrI<ThrowingResolver> resolver(new ThrowingResolver);
    // The first document asks for the external subset, and the second asks for an external general
    // entity that is referenced in content.
    for (const char* document : {"<!DOCTYPE r SYSTEM 'r.dtd'><r/>", "<!DOCTYPE r [<!ENTITY e SYSTEM 'e'>]><r>&e;</r>"}) {
        QelBase::SmartPtrI<Olvex::UTF8Reader> reader = Olvex::CreateUTF8Reader();
        reader->SetConformingOptions();
        reader->SetEntityResolver(resolver.Get());
        EXPECT_THROW(reader->Parse(document), Refusal) << document;
        QelBase::SmartPtrI<Olvex::PullReader> pull = Olvex::CreatePullReader();
        pull->SetConformingOptions();
        pull->SetEntityResolver(resolver.Get());
        const std::string bytes(document);
        QelBase::SmartPtrI<Olvex::Source> source
            = Olvex::CreateMemorySource(bytes.data(), static_cast<unsigned long>(bytes.size()));
        // The pull reader may not ask for the entity until Next is called, so the whole loop sits
        // inside the expectation.
        EXPECT_THROW(
            {
                pull->Start(*source);
                while (pull->Next() != Olvex::PullEvent::END_OF_DOCUMENT) {
                }
            },
            Refusal)
            << document;
    }
}

} // namespace
