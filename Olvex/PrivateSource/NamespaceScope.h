#pragma once

#include "Olvex/PrivateSource/AttributeNameSet.h"
#include "Olvex/PrivateSource/KeyedHash.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Olvex {

// The namespace bindings in scope while a document is read with namespaces
// (XML Namespaces 1.0), and the names they resolve to, as "{uri}local" for a
// name in a namespace and the local name alone for one in none.
//
// The bindings are a stack, innermost last, with a mark where each open
// element's own declarations start. A few bindings are searched innermost
// first; beyond that, two keyed hash tables find a prefix's innermost binding
// and a uri's innermost binding whose prefix no inner binding hides in a
// constant number of comparisons, however many bindings are in scope, and an
// element's end undoes what its bindings did to them in the reverse order.
// The prefix "xml" is bound from the start. Resolved names are built into one
// buffer kept from tag to tag, so that reading costs no allocation per name
// once it has grown. Every fault is thrown as Olvex::Exception; the caller
// locates it.
class NamespaceScope {
public:
    NamespaceScope();

    // Whether an attribute of this name declares a namespace ("xmlns" or
    // "xmlns:prefix").
    static bool IsDeclaration(const char* name, std::size_t length)
    {
        return length >= 5 && name[0] == 'x' && name[1] == 'm' && name[2] == 'l' && name[3] == 'n' && name[4] == 's'
            && (length == 5 || name[5] == ':');
    }

    // A start tag's scope opens before its declarations and closes after its
    // element's end. Only an element that declares something leaves a mark.
    void OpenElement()
    {
        if (depth == openNames.size())
            openNames.emplace_back();
        ++depth;
    }
    void CloseElement()
    {
        if (InnermostDeclares())
            Undeclare();
        --depth;
    }
    // Binds what the declaring attribute name declares (the default
    // namespace for "xmlns") to uri in the innermost element's scope.
    void Declare(const char* name, std::size_t nameLength, const char* uri, std::size_t uriLength);
    // The same with a uri whose text is taken, leaving it empty: a long one
    // is kept without a copy.
    void Declare(const char* name, std::size_t nameLength, std::string& uri);
    // Refuses a name that is no qualified name: more than one colon, an
    // empty prefix or local part, a local part that does not begin as a
    // name does.
    static void CheckQualifiedName(const char* name, std::size_t length);
    // Refuses a binding of prefix ("" for the default namespace) to uri that
    // XML namespaces forbid.
    static void CheckBinding(const char* prefix, std::size_t prefixLength, const char* uri, std::size_t uriLength);
    // Binds prefix to uri in the innermost element's scope, unchecked.
    void Bind(const char* prefix, std::size_t prefixLength, const char* uri, std::size_t uriLength);

    // The prefix that a name in uri can be written with: the innermost
    // binding to uri that no inner binding of its prefix hides, never the
    // default namespace for an attribute; null when there is none.
    const char* PrefixOf(const char* uri, std::size_t uriLength, bool element) const;
    // The uri that prefix is bound to; null when it is unbound.
    const char* UriOf(const char* prefix, std::size_t prefixLength) const
    {
        const Binding* binding = Find(prefix, prefixLength);
        return binding ? UriText(*binding) : nullptr;
    }

    // The bindings declared by the innermost element, in document order;
    // NUL-terminated, "" for the default namespace's prefix.
    std::size_t DeclaredCount() const { return InnermostDeclares() ? bindings.size() - marks.back().bindings : 0; }
    const char* DeclaredPrefix(std::size_t index) const { return strings.data() + Declared(index).prefix; }
    const char* DeclaredUri(std::size_t index) const { return UriText(Declared(index)); }
    std::size_t DeclaredPrefixLength(std::size_t index) const { return Declared(index).prefixLength; }
    std::size_t DeclaredUriLength(std::size_t index) const { return Declared(index).uriLength; }

    // Forgets the names resolved for the previous tag.
    void StartNames()
    {
        namesUsed = 0;
        namespacedAttributes = 0;
    }
    // Resolves a qualified name into the name buffer and returns where it
    // starts there; an element takes the default namespace, an attribute
    // does not. Two attributes of one tag with the same namespace and local
    // name fail.
    std::size_t ResolveElement(const char* name, std::size_t length) { return Resolve(name, length, true); }
    std::size_t ResolveAttribute(const char* name, std::size_t length) { return Resolve(name, length, false); }
    // A resolved name, NUL-terminated, valid until the next StartNames.
    const char* Name(std::size_t start) const { return names.get() + start; }

    // Forgets the names resolved for the previous tag, making room for
    // nameCount names of nameBytes in all to be resolved with
    // ResolveCached.
    void StartCachedNames(std::size_t nameBytes, std::size_t nameCount)
    {
        StartNames();
        ++tags;
        const std::size_t bound = nameBytes + nameCount * (longestUri + 3);
        if (namesCapacity < bound)
            GrowNames(bound);
    }
    // Resolves a name as ResolveElement or ResolveAttribute does, and
    // returns it, NUL-terminated, valid until the next StartCachedNames, with
    // its length in resolvedLength. readable: the bytes from name on that
    // may be read, at least length. Names resolved since the bindings last
    // changed are looked up in a cache instead: a tag repeats the names of
    // the tags before it far more often than it declares anything.
    const char* ResolveCached(const char* name, std::size_t length, bool element, std::size_t readable,
                              std::size_t& resolvedLength)
    {
        std::uint64_t word = 0;
        std::uint64_t last = 0;
        if (length > 8) {
            std::memcpy(&word, name, 8);
            std::memcpy(&last, name + length - 8, 8);
        } else {
            word = AttributeNameSet::LeadingWord(name, length, readable);
            // An attribute's name without a colon is in no namespace and
            // stays as it is: a short one is copied whole as its word, whose
            // padding terminates it.
            if (!element && length && !HasColon(word)) {
                char* const out = names.get() + namesUsed;
                std::memcpy(out, &word, 8);
                out[length] = '\0';
                namesUsed += length + 1;
                resolvedLength = length;
                return out;
            }
        }
        CachedName* const set = &cache[2 * ((word ^ length ^ (element ? 0x80 : 0)) * 0x9E3779B97F4A7C15ULL >> CacheShift)];
        const auto holds = [&](const CachedName& cached) {
            return cached.generation == generation && cached.word == word && cached.last == last
                && cached.length == length && cached.element == element
                && (length <= 16 || std::memcmp(cached.name + 8, name + 8, length - 16) == 0);
        };
        CachedName* const found = holds(set[0]) ? &set[0] : holds(set[1]) ? &set[1] : nullptr;
        if (found) {
            CachedName& cached = *found;
            cached.tag = tags;
            resolvedLength = cached.resolvedLength;
            if (element)
                openNames[depth - 1] = OpenName{&cached, cached.filled};
            if (cached.namespaced && !element) {
                if (namespacedAttributes++ == 0) {
                    firstNamespacedName = cached.resolved;
                    firstNamespacedLength = resolvedLength;
                } else {
                    NoteNamespacedAttribute(cached.resolved, resolvedLength);
                }
            }
            return cached.resolved;
        }
        // The entry used longer ago makes room.
        CachedName& replaced = set[0].tag <= set[1].tag ? set[0] : set[1];
        return ResolveIntoCache(name, length, element, word, last, replaced, resolvedLength);
    }
    // The length of the name resolved last.
    std::size_t LastNameLength() const { return lastNameLength; }

    // The resolved name of the innermost open element, for its end,
    // NUL-terminated, valid until the next tag's names are resolved: the
    // name that the cache held at its start, while it holds it still, null
    // otherwise. ResolveInnermostAgain gives it from its qualified name then,
    // under the same bindings as at its start, which cannot fail.
    const char* InnermostElementName() const
    {
        const OpenName& open = openNames[depth - 1];
        return open.cached && open.cached->filled == open.filled ? open.cached->resolved : nullptr;
    }
    // The length of InnermostElementName, where it is not null.
    std::size_t InnermostElementNameLength() const { return openNames[depth - 1].cached->resolvedLength; }
    // Its length is LastNameLength.
    const char* ResolveInnermostAgain(const char* name, std::size_t length);
    // Whether the innermost open element declared something, which its end
    // undoes.
    bool InnermostDeclares() const { return marks.back().depth == depth; }

    // The bindings compared so far by the lookups of a prefix or a uri (the
    // entries probed, with the tables), which tests hold to a bound per
    // lookup.
    std::size_t ComparedBindings() const { return comparedBindings; }

private:
    // A uri longer than this is kept in a string of its own, taken whole
    // where it can be: a huge one is the one thing that a document can make
    // the scope hold much of, and it is held once.
    static constexpr std::size_t LongUri = 4096;

    // A prefix is found by its length and its first eight bytes, which are
    // all of most prefixes. uri: where the uri lies in strings, or for a
    // long one its index in longUris.
    struct Binding {
        std::size_t prefix;
        std::size_t prefixLength;
        std::uint64_t prefixWord;
        std::size_t uri;
        std::size_t uriLength;
    };
    struct Mark {
        std::size_t depth;
        std::size_t bindings;
        std::size_t strings;
        std::size_t longUris;
        // The generation of the bindings before the element's own.
        std::uint64_t generation;
    };

    // Names up to these lengths are cached, 64 sets of two. Two ways in
    // each set: names that a tag uses together, or that come in turn, rarely
    // take each other's place.
    static constexpr std::size_t CachedNameBytes = 40;
    static constexpr std::size_t CachedResolvedBytes = 104;
    static constexpr int CacheShift = 58;
    static constexpr std::size_t CacheSize = std::size_t{2} << (64 - CacheShift);

    // A name resolved under the bindings of generation, by its qualified
    // name; held in tag, the StartCachedNames count, when last used.
    struct CachedName {
        std::uint64_t generation;
        std::uint64_t tag;
        // The tag it was filled in, which tells its names from those that
        // filled it before and after.
        std::uint64_t filled;
        // The name's first eight bytes, zero-padded, and its last eight
        // when it is longer: with its length, all of a name of 16 bytes.
        std::uint64_t word;
        std::uint64_t last;
        std::uint32_t length;
        std::uint32_t resolvedLength;
        bool element;
        bool namespaced;
        char name[CachedNameBytes];
        char resolved[CachedResolvedBytes];
    };

    // Where an open element's resolved name lies: in a cache entry, while
    // that holds the filling it had then; null for a name not cached.
    struct OpenName {
        const CachedName* cached;
        std::uint64_t filled;
    };

    // Up to this many bindings in scope, a lookup compares them all: cheaper
    // than a hash for the few that most documents declare.
    static constexpr std::size_t LinearBindings = 32;

    // What the tables keep of each binding once they are in use; an index
    // of a binding here is one more than its index in bindings, 0 for none.
    struct Links {
        std::uint64_t prefixHash;
        std::uint64_t uriHash;
        // The binding of the same prefix that this one hides.
        std::size_t hidden;
        // The outermost binding in scope to the same uri, which stands for
        // the uri in its table: it outlives every other.
        std::size_t uriKey;
        // Its neighbours among the bindings to its uri that nothing hides,
        // outer and inner; kept while it is hidden, to be put back between
        // them when it shows again.
        std::size_t older;
        std::size_t newer;
        // Its entry in the prefix table while it is the innermost binding of
        // its prefix, and in the uri table while it is its uri's key.
        std::size_t prefixSlot;
        std::size_t uriSlot;
        // For a uri's key, the innermost binding to the uri that nothing
        // hides.
        std::size_t visible;
    };
    // An open-addressing table of bindings, probed linearly; an entry is
    // removed by moving back the ones after it, so no removed entry
    // lengthens a probe.
    struct Table {
        std::vector<std::size_t> slots;
        std::size_t count = 0;
    };

    const Binding& Declared(std::size_t index) const { return bindings[marks.back().bindings + index]; }
    // A binding's uri, NUL-terminated.
    const char* UriText(const Binding& binding) const
    {
        return binding.uriLength > LongUri ? longUris[binding.uri].c_str() : strings.data() + binding.uri;
    }
    // The length of the prefix that a declaring attribute name declares, at
    // its end, once the declaration is found allowed.
    static std::size_t CheckDeclaration(const char* name, std::size_t nameLength, const char* uri,
                                        std::size_t uriLength);
    // Binds prefix to a uri longer than LongUri, taking its text.
    void BindLong(const char* prefix, std::size_t prefixLength, std::string& uri);
    // The element's mark, before its first binding stores anything.
    void MarkElement();
    // Enters a binding whose prefix and uri are stored.
    void Enter(const Binding& binding);
    // Resolves into the name buffer: where the name starts there, and in
    // binding the binding it takes, null for none.
    std::size_t Build(const char* name, std::size_t length, bool element, const Binding*& binding);
    const char* ResolveIntoCache(const char* name, std::size_t length, bool element, std::uint64_t word,
                                 std::uint64_t last, CachedName& cached, std::size_t& resolvedLength);
    // A namespaced attribute name resolved by ResolveCached after the first
    // of its tag, already counted.
    void NoteNamespacedAttribute(const char* resolved, std::size_t length);
    const Binding* Find(const char* prefix, std::size_t length) const;
    const Binding* FindInTable(const char* prefix, std::size_t length) const;
    // The key of uri's bindings in the uri table, 0 for none.
    std::size_t FindUriKey(const char* uri, std::size_t length) const;
    // The slot of table that holds the binding whose prefix, or with uri
    // its uri, is text of textHash; or the free slot that ends the probe.
    std::size_t Probe(const Table& table, bool uri, std::uint64_t textHash, const char* text, std::size_t length) const;
    // Starts the tables with every binding in scope.
    void StartTables();
    // Enters binding index, the innermost, in the tables, and undoes that
    // for each binding from index on, innermost first.
    void Link(std::size_t index);
    void Unlink(std::size_t index);
    // Takes a hidden binding out of, or back into, its uri's visible ones.
    void Hide(std::size_t index);
    void Reveal(std::size_t index);
    // A table's entries are found by the hash and kept up to date in the
    // slot of their Links.
    void Insert(Table& table, std::size_t index, std::uint64_t Links::*hashOf, std::size_t Links::*slotOf);
    void Remove(Table& table, std::size_t at, std::uint64_t Links::*hashOf, std::size_t Links::*slotOf);
    std::size_t Resolve(const char* name, std::size_t length, bool element);
    void GrowNames(std::size_t needed);
    void FindDefaultBinding();
    // Undoes the innermost element's bindings; out of line, as most
    // elements declare nothing.
    void Undeclare();

    // Whether a word of up to eight bytes of a name, zero-padded, holds a
    // colon: a byte that the exclusive or with colons zeroes.
    static bool HasColon(std::uint64_t word)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        const std::uint64_t x = word ^ (ones * ':');
        return ((x - ones) & ~x & (ones << 7)) != 0;
    }
    static std::uint64_t PrefixWord(const char* prefix, std::size_t length)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, prefix, length < 8 ? length : 8);
        return word;
    }

    // Each binding's prefix and uri, NUL-terminated, in binding order.
    std::string strings;
    std::vector<Binding> bindings;
    // One more than the index of the innermost binding of the default
    // namespace, which unprefixed elements take; 0 for none.
    std::size_t defaultBinding;
    // The open elements; the mark of each that declared something, and one
    // for the bindings there from the start.
    std::size_t depth;
    std::vector<Mark> marks;
    // The names resolved since StartNames, each NUL-terminated: namesUsed of
    // namesCapacity bytes.
    std::unique_ptr<char[]> names;
    std::size_t namesCapacity;
    std::size_t namesUsed;
    std::size_t lastNameLength;
    // The namespaced attribute names of the current tag, resolved: the
    // first is only noted, and the set filled once there is a second.
    std::size_t namespacedAttributes;
    std::size_t firstNamespaced;
    std::size_t firstNamespacedLength;
    // The same first name, resolved by ResolveCached.
    const char* firstNamespacedName;
    AttributeNameSet attributeNames;
    // The longest uri bound so far, which bounds how much resolving adds to
    // a name.
    std::size_t longestUri;
    // Names the bindings in scope: a new one for every binding made, the
    // one before an element's bindings again once they are undone, which
    // makes the names cached there good again.
    std::uint64_t generation;
    std::uint64_t generations;
    // The latest bindings made, each as the generation it was made in, the
    // one it made and its prefix and uri, NUL-separated: an element that
    // declares what one before it declared in the same scope (the usual
    // repeated declaration) finds its names cached again.
    struct Transition {
        std::uint64_t from;
        std::uint64_t to;
        std::string binding;
    };
    static constexpr std::size_t TransitionCount = 8;
    Transition transitions[TransitionCount];
    std::size_t nextTransition;
    std::uint64_t tags;
    std::unique_ptr<CachedName[]> cache;
    // One for each open element, innermost last, the slots kept.
    std::vector<OpenName> openNames;
    // Once more than LinearBindings have been in scope: one Links for each
    // binding, and the tables, of each prefix's innermost binding and of
    // each uri's key.
    KeyedHash hash;
    std::vector<Links> links;
    Table prefixes;
    Table uris;
    mutable std::size_t comparedBindings;
    // The uris longer than LongUri, in binding order.
    std::vector<std::string> longUris;
};

} // namespace Olvex
