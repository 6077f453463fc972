#include "Olvex/PrivateSource/AttributeNameSet.h"
#include "Olvex/PrivateSource/NamespaceScope.h"
#include "Olvex/PrivateSource/WriterImpl.h"
#include "Olvex/UTF8MemoryBufferDestination.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Olvex::NamespaceScope;

constexpr std::size_t sBindings = 100000;
// Comparisons per lookup allowed on average: a table at most half full
// probes about two entries; a search through the bindings would compare
// tens of thousands.
constexpr std::size_t sComparisonsPerLookup = 4;

void Bind(NamespaceScope& scope, const std::string& prefix, const std::string& uri)
{
    scope.Bind(prefix.data(), prefix.size(), uri.data(), uri.size());
}

std::string Prefix(std::size_t i) { return "p" + std::to_string(i); }
std::string Uri(std::size_t i) { return "urn:" + std::to_string(i); }

// The comparisons that lookup makes, per lookup, over count lookups.
template <class Lookups> double ComparisonsPerLookup(const NamespaceScope& scope, std::size_t count, Lookups lookups)
{
    const std::size_t before = scope.ComparedBindings();
    lookups();
    return static_cast<double>(scope.ComparedBindings() - before) / static_cast<double>(count);
}

TEST(NamespaceScope, LookupsAmongManyBindingsOnOneElementCompareFew)
{
    NamespaceScope scope;
    scope.OpenElement();
    for (std::size_t i = 0; i < sBindings; ++i)
        Bind(scope, Prefix(i), Uri(i));
    EXPECT_LE(ComparisonsPerLookup(scope, sBindings,
                                   [&] {
                                       for (std::size_t i = 0; i < sBindings; ++i) {
                                           scope.StartNames();
                                           const std::string name = Prefix(i) + ":a";
                                           const std::size_t at = scope.ResolveAttribute(name.data(), name.size());
                                           ASSERT_EQ("{" + Uri(i) + "}a", scope.Name(at));
                                       }
                                   }),
              sComparisonsPerLookup);
    EXPECT_LE(ComparisonsPerLookup(scope, sBindings,
                                   [&] {
                                       for (std::size_t i = 0; i < sBindings; ++i) {
                                           const std::string uri = Uri(i);
                                           const char* prefix = scope.PrefixOf(uri.data(), uri.size(), false);
                                           ASSERT_NE(nullptr, prefix);
                                           ASSERT_EQ(Prefix(i), prefix);
                                       }
                                   }),
              sComparisonsPerLookup);
    scope.CloseElement();
    EXPECT_EQ(nullptr, scope.UriOf("p0", 2));
}

// Each element declares a new prefix and uses the outermost one; each also
// hides the binding of its parent's uri, so that the writer's search for a
// prefix of that uri meets hidden bindings only.
TEST(NamespaceScope, LookupsThroughDeepDeclarationsCompareFew)
{
    NamespaceScope scope;
    scope.OpenElement();
    Bind(scope, "z", "urn:z");
    const std::size_t levels = sBindings / 2;
    for (std::size_t i = 0; i < levels; ++i) {
        scope.OpenElement();
        Bind(scope, Prefix(i), "urn:shared");
        scope.OpenElement();
        Bind(scope, Prefix(i), Uri(i));
    }
    EXPECT_LE(ComparisonsPerLookup(scope, levels,
                                   [&] {
                                       for (std::size_t i = 0; i < levels; ++i) {
                                           scope.StartNames();
                                           const std::size_t at = scope.ResolveElement("z:a", 3);
                                           ASSERT_STREQ("{urn:z}a", scope.Name(at));
                                       }
                                   }),
              sComparisonsPerLookup);
    EXPECT_LE(ComparisonsPerLookup(scope, levels,
                                   [&] {
                                       for (std::size_t i = 0; i < levels; ++i)
                                           ASSERT_EQ(nullptr, scope.PrefixOf("urn:shared", 10, true));
                                   }),
              sComparisonsPerLookup);
    // Each end gives back the binding that the element hid.
    scope.CloseElement();
    EXPECT_STREQ("urn:shared", scope.UriOf(Prefix(levels - 1).data(), Prefix(levels - 1).size()));
    EXPECT_EQ(Prefix(levels - 1), scope.PrefixOf("urn:shared", 10, true));
    for (std::size_t i = 1; i < 2 * levels; ++i)
        scope.CloseElement();
    EXPECT_STREQ("urn:z", scope.UriOf("z", 1));
    EXPECT_EQ(nullptr, scope.PrefixOf("urn:shared", 10, true));
}

// The writer finds the prefix of a uri among many in scope, and picks a new
// one ("nsN") for each of many uris without one, in a few lookups each;
// after an element's end, the numbers its prefixes took are free again.
TEST(NamespaceScope, WriterPrefixesAmongManyBindingsTakeFewComparisons)
{
    QelBase::SmartPtrI<Olvex::UTF8MemoryBufferDestination> output = Olvex::CreateUTF8MemoryBufferDestination();
    QelBase::SmartPtrI<Olvex::UTF8WriterImpl> writer(new Olvex::UTF8WriterImpl(output.Get()));
    writer->ProcessNamespaces(true);
    const NamespaceScope& scope = *writer->GetNamespaceScope();
    const auto expanded = [](std::size_t i, const char* local) { return "{" + Uri(i) + "}" + local; };
    writer->StartElement("r");
    for (std::size_t i = 0; i < sBindings; ++i)
        writer->StartPrefixMapping(Prefix(i).c_str(), Uri(i).c_str());
    writer->StartElement("e");
    EXPECT_LE(ComparisonsPerLookup(scope, sBindings,
                                   [&] {
                                       for (std::size_t i = 0; i < sBindings; ++i)
                                           writer->Attribute(expanded(i, "a").c_str(), "1");
                                   }),
              sComparisonsPerLookup);
    // Four lookups each: the uri's prefix, the number taken last, the next
    // one, and the uri again as it is bound.
    writer->StartElement("f");
    EXPECT_LE(ComparisonsPerLookup(scope, sBindings,
                                   [&] {
                                       for (std::size_t i = sBindings; i < 2 * sBindings; ++i)
                                           writer->Attribute(expanded(i, "b").c_str(), "1");
                                   }),
              4 * sComparisonsPerLookup);
    writer->EndElement("f");
    writer->StartElement(expanded(2 * sBindings, "g").c_str());
    writer->EndElement(expanded(2 * sBindings, "g").c_str());
    writer->EndElement("e");
    writer->EndElement("r");
    const std::string text = output->GetContents().Get();
    EXPECT_NE(std::string::npos, text.find(" p99999:a=\"1\">"));
    EXPECT_NE(std::string::npos, text.find(" xmlns:ns100000=\"" + Uri(2 * sBindings - 1) + "\" ns100000:b=\"1\"/>"));
    EXPECT_NE(std::string::npos, text.find("<ns1:g xmlns:ns1=\"" + Uri(2 * sBindings) + "\"/>"));
}

// The resolved names of one tag's attributes, short and long, all in one
// namespace and then some again: each is found or added in a few
// comparisons.
TEST(NamespaceScope, RepeatedResolvedNamesAreFoundInFewComparisons)
{
    for (const std::string& uri : {std::string("{u}"), "{urn:example:" + std::string(40, 'n') + "}"}) {
        Olvex::AttributeNameSet names;
        const auto name = [&](std::size_t i) { return uri + "a" + std::to_string(i); };
        const std::size_t before = names.ComparedEntries();
        for (std::size_t i = 0; i < sBindings; ++i) {
            const std::string added = name(i);
            ASSERT_TRUE(names.Insert(added.data(), added.size(), added.size() + 1)) << i;
        }
        for (std::size_t i = 0; i < sBindings; i += 97) {
            const std::string repeated = name(i);
            ASSERT_FALSE(names.Insert(repeated.data(), repeated.size(), repeated.size() + 1)) << i;
        }
        EXPECT_LE(static_cast<double>(names.ComparedEntries() - before) / sBindings, sComparisonsPerLookup) << uri;
    }
}

// Random declarations and ends over a few prefixes and uris, past the
// number of bindings that are searched one by one and back: every lookup
// agrees with a search through the bindings in scope.
TEST(NamespaceScope, TablesAgreeWithASearchOfTheBindings)
{
    NamespaceScope scope;
    std::vector<std::vector<std::pair<std::string, std::string>>> elements;
    std::mt19937 random(7);
    // Each prefix's innermost binding, found again at every step.
    std::map<std::string, const std::string*> innermostUri;
    const auto findInnermost = [&] {
        innermostUri.clear();
        for (const auto& bindings : elements)
            for (const auto& binding : bindings)
                innermostUri[binding.first] = &binding.second;
    };
    const auto innermost = [&](const std::string& prefix) -> const std::string* {
        const auto found = innermostUri.find(prefix);
        return found == innermostUri.end() ? nullptr : found->second;
    };
    const auto expectedPrefix = [&](const std::string& uri, bool element) -> const std::string* {
        for (std::size_t e = elements.size(); e-- > 0;)
            for (std::size_t b = elements[e].size(); b-- > 0;) {
                const auto& binding = elements[e][b];
                if (binding.second == uri && (element || !binding.first.empty())
                    && innermost(binding.first) == &binding.second)
                    return &binding.first;
            }
        return nullptr;
    };
    for (int step = 0; step < 4000; ++step) {
        const bool open = elements.size() < 3 || (random() % 8 < (step % 1000 < 600 ? 6u : 2u));
        if (open) {
            scope.OpenElement();
            elements.emplace_back();
            for (unsigned n = random() % 4; n-- > 0;) {
                // Empty for the default namespace; distinct within an element.
                const std::string prefix = random() % 6 == 0 ? "" : "q" + std::to_string(random() % 12);
                bool declared = false;
                for (const auto& binding : elements.back())
                    declared = declared || binding.first == prefix;
                if (declared)
                    continue;
                const std::string uri = "urn:" + std::to_string(random() % 5);
                Bind(scope, prefix, uri);
                elements.back().emplace_back(prefix, uri);
            }
        } else {
            scope.CloseElement();
            elements.pop_back();
        }
        findInnermost();
        for (int p = -1; p < 12; ++p) {
            const std::string prefix = p < 0 ? "" : "q" + std::to_string(p);
            const std::string* uri = innermost(prefix);
            const char* found = scope.UriOf(prefix.data(), prefix.size());
            ASSERT_EQ(uri == nullptr, found == nullptr) << step;
            if (uri) {
                ASSERT_EQ(*uri, found) << step;
            }
        }
        for (int u = 0; u < 5; ++u)
            for (const bool element : {false, true}) {
                const std::string uri = "urn:" + std::to_string(u);
                const std::string* prefix = expectedPrefix(uri, element);
                const char* found = scope.PrefixOf(uri.data(), uri.size(), element);
                ASSERT_EQ(prefix == nullptr, found == nullptr) << step;
                if (prefix) {
                    ASSERT_EQ(*prefix, found) << step;
                }
            }
        scope.StartNames();
        const std::size_t at = scope.ResolveElement("e", 1);
        const std::string* defaultUri = innermost("");
        ASSERT_EQ(defaultUri && !defaultUri->empty() ? "{" + *defaultUri + "}e" : "e", scope.Name(at)) << step;
    }
}

} // namespace
