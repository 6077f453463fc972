/*
 * Keeps the namespace bindings in scope while elements open and close, and expands qualified names
 * into '{uri}local' form in a shared name buffer. Declare checks and pushes bindings, the first at
 * each depth pushing a mark of the vector sizes, and Undeclare cuts everything back to the last
 * mark. Lookups scan the bindings newest first until there are more than LinearBindings; from then
 * on, open-addressed tables keyed by prefix and by uri are kept in step, with per-binding links
 * recording hidden prefixes and each uri's visible bindings. A generation number names each set of
 * bindings, and a ring of recent transitions lets a repeated declaration return to a known number,
 * which cached resolutions record. Resolution also rejects undeclared prefixes, malformed names
 * and two attributes with one expanded name.
 */
#include "Olvex/PrivateSource/NamespaceScope.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/XMLCharacters.h"
#include "Qel/QelBase.h"

#include <algorithm>
#include <cstring>

namespace Olvex {

namespace {

constexpr char sXMLNamespace[] = "http://www.w3.org/XML/1998/namespace";
constexpr char sXMLNSNamespace[] = "http://www.w3.org/2000/xmlns/";

[[noreturn]] void ThrowError(const wchar_t* message) { throw QelBase::ExceptionImpl<Olvex::Exception>(message); }

// Exact byte match of a counted text against a literal of known length; neither side needs a
// terminator.
bool Equals(const char* text, std::size_t length, const char* literal, std::size_t literalLength)
{
    return length == literalLength && std::memcmp(text, literal, length) == 0;
}

// Whether the part of a name after its colon begins as a name begins, as an
// NCName does: checked here, as a name with a colon passes the check of a
// name whatever follows the colon.
bool BeginsName(const char* part, const char* end)
{
    // An ASCII start must be a letter or underscore; digits, '-', '.' and ':' are refused here.
    const auto first = static_cast<unsigned char>(*part);
    if (first < 0x80)
        return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
    unsigned int codePoint;
    bool incomplete;
    // A non-ASCII start is decoded from UTF-8 and must be a name start character; a false decode
    // rejects it.
    return XMLCharacters::DecodeUTF8(part, end, codePoint, incomplete) && XMLCharacters::IsNameStartChar(codePoint);
}

// Where a qualified name's colon lies, or length for none: a prefix and a
// local part, neither empty, around at most one colon, the local part
// beginning as a name does. Names are short: a loop beats a call.
std::size_t QualifiedNameColon(const char* name, std::size_t length)
{
    // at stays length while no colon has been seen; a second colon throws, so 'a:b:c' fails.
    std::size_t at = length;
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] == ':') {
            if (at != length)
                ThrowError(L"Invalid qualified name.");
            at = i;
        }
    // Worked cases: an empty name or ':a' gives at 0, 'a:' gives at + 1 == length, and 'a:1' fails
    // BeginsName; 'ab' returns 2 and 'p:x' returns 1.
    if (at == 0 || at + 1 == length || (at != length && !BeginsName(name + at + 1, name + length)))
        ThrowError(L"Invalid qualified name.");
    return at;
}

} // namespace

// Only throws on a bad name; the colon's place is discarded.
void NamespaceScope::CheckQualifiedName(const char* name, std::size_t length) { QualifiedNameColon(name, length); }

NamespaceScope::NamespaceScope()
    : defaultBinding(0), depth(0), names(new char[256]), namesCapacity(256), namesUsed(0), lastNameLength(0),
      namespacedAttributes(0), firstNamespaced(0), firstNamespacedLength(0), firstNamespacedName(nullptr),
      longestUri(0), generation(1), generations(1), transitions(), nextTransition(0), tags(0),
      cache(new CachedName[CacheSize]()), comparedBindings(0)
{
    // The base mark at depth 0 comes first, so Bind's MarkElement finds a mark at this depth and
    // pushes none for the xml binding.
    marks.push_back(Mark{0, 0, 0, 0, generation});
    Bind("xml", 3, sXMLNamespace, sizeof sXMLNamespace - 1);
    // The base mark then records the sizes after the xml binding, which puts that binding below
    // every size a mark holds.
    marks.back() = Mark{0, bindings.size(), strings.size(), 0, generation};
}

void NamespaceScope::Declare(const char* name, std::size_t nameLength, const char* uri, std::size_t uriLength)
{
    // name is the whole declaring attribute, and the bound prefix is its last prefixLength bytes:
    // 'xmlns:p' gives 'p', and 'xmlns' gives the empty default prefix.
    const std::size_t prefixLength = CheckDeclaration(name, nameLength, uri, uriLength);
    Bind(name + nameLength - prefixLength, prefixLength, uri, uriLength);
}

void NamespaceScope::Declare(const char* name, std::size_t nameLength, std::string& uri)
{
    const std::size_t prefixLength = CheckDeclaration(name, nameLength, uri.data(), uri.size());
    // A long uri is taken by BindLong's swap, which leaves the caller's string empty; a short one
    // is copied into strings.
    if (uri.size() > LongUri)
        BindLong(name + nameLength - prefixLength, prefixLength, uri);
    else
        Bind(name + nameLength - prefixLength, prefixLength, uri.data(), uri.size());
}

std::size_t NamespaceScope::CheckDeclaration(const char* name, std::size_t nameLength, const char* uri,
                                             std::size_t uriLength)
{
    // 'xmlns:p' (length 7) gives 1, and a length of 5 or less means the default namespace; only
    // the longer names carry a colon to validate.
    const std::size_t prefixLength = nameLength > 5 ? nameLength - 6 : 0;
    if (nameLength > 5)
        QualifiedNameColon(name, nameLength);
    CheckBinding(name + nameLength - prefixLength, prefixLength, uri, uriLength);
    return prefixLength;
}

void NamespaceScope::CheckBinding(const char* prefix, std::size_t prefixLength, const char* uri, std::size_t uriLength)
{
    // Declaring 'xmlns' itself is refused, whatever the uri.
    if (Equals(prefix, prefixLength, "xmlns", 5))
        ThrowError(L"Declaration of the prefix 'xmlns'.");
    if (Equals(uri, uriLength, sXMLNSNamespace, sizeof sXMLNSNamespace - 1))
        ThrowError(L"Binding to the namespace of 'xmlns'.");
    // Only "xml" is bound to its namespace, and the default namespace never.
    if (Equals(prefix, prefixLength, "xml", 3) != Equals(uri, uriLength, sXMLNamespace, sizeof sXMLNamespace - 1))
        ThrowError(L"Invalid binding of the prefix 'xml'.");
    // An empty uri is allowed only for the default prefix, and Build then writes no braces,
    // leaving unprefixed elements in no namespace.
    if (prefixLength && uriLength == 0)
        ThrowError(L"Empty namespace name in a prefix declaration.");
}

void NamespaceScope::Bind(const char* prefix, std::size_t prefixLength, const char* uri, std::size_t uriLength)
{
    // Uris over LongUri go to BindLong through a copy, as BindLong takes its string by swapping.
    if (uriLength > LongUri) {
        std::string copy(uri, uriLength);
        BindLong(prefix, prefixLength, copy);
        return;
    }
    // The mark must be taken before the push so that it holds the sizes Undeclare returns to.
    MarkElement();
    // strings gets prefix, NUL, uri, NUL; binding.prefix and binding.uri are offsets into it, not
    // pointers, since later appends can move its data.
    Binding binding{strings.size(), prefixLength, PrefixWord(prefix, prefixLength), 0, uriLength};
    strings.append(prefix, prefixLength);
    strings += '\0';
    binding.uri = strings.size();
    strings.append(uri, uriLength);
    strings += '\0';
    Enter(binding);
    // The prefix, its NUL and the uri lie contiguously, so made is one key for the whole binding.
    const char* const made = strings.data() + binding.prefix;
    const std::size_t madeLength = prefixLength + 1 + uriLength;
    // A ring of recent transitions maps a generation and a binding to the generation that
    // followed; a sibling declaring the same binding from the same generation gets the same number
    // back, so names cached under it can match again.
    for (const Transition& transition : transitions)
        if (transition.from == generation && transition.binding.size() == madeLength
            && std::memcmp(transition.binding.data(), made, madeLength) == 0) {
            generation = transition.to;
            return;
        }
    // Otherwise the next ring slot is overwritten round robin, and a fresh generation number is
    // issued.
    Transition& transition = transitions[nextTransition];
    nextTransition = (nextTransition + 1) % TransitionCount;
    transition.from = generation;
    transition.to = generation = ++generations;
    transition.binding.assign(made, madeLength);
}

void NamespaceScope::BindLong(const char* prefix, std::size_t prefixLength, std::string& uri)
{
    MarkElement();
    Binding binding{strings.size(), prefixLength, PrefixWord(prefix, prefixLength), longUris.size(), uri.size()};
    strings.append(prefix, prefixLength);
    strings += '\0';
    // emplace_back makes an empty string that takes the caller's text by swap; here the binding's
    // uri field is an index into longUris, not an offset into strings.
    longUris.emplace_back().swap(uri);
    Enter(binding);
    // Too long to be worth a transition, which would hold it again.
    generation = ++generations;
}

void NamespaceScope::MarkElement()
{
    // Only the first binding at a depth pushes a mark, so one Undeclare removes all of an
    // element's bindings together.
    if (marks.back().depth != depth)
        marks.push_back(Mark{depth, bindings.size(), strings.size(), longUris.size(), generation});
}

void NamespaceScope::Enter(const Binding& binding)
{
    bindings.push_back(binding);
    const char* const prefix = strings.data() + binding.prefix;
    // Nonempty links means the tables are live, and the new binding is linked at once; otherwise,
    // crossing LinearBindings builds the tables for all bindings, the new one included.
    if (!links.empty()) {
        links.push_back(
            Links{hash(prefix, binding.prefixLength), hash(UriText(binding), binding.uriLength), 0, 0, 0, 0, 0, 0, 0});
        Link(bindings.size() - 1);
    } else if (bindings.size() > LinearBindings) {
        StartTables();
    }
    // defaultBinding is 1-based with 0 for none, and the newest empty-prefix binding takes it.
    if (binding.prefixLength == 0)
        defaultBinding = bindings.size();
    // longestUri only grows here; Undeclare leaves it as it is.
    longestUri = std::max(longestUri, binding.uriLength);
}

void NamespaceScope::Undeclare()
{
    // Unlink must run before the vectors shrink, as it walks the links of the bindings being
    // dropped.
    if (!links.empty())
        Unlink(marks.back().bindings);
    bindings.resize(marks.back().bindings);
    strings.resize(marks.back().strings);
    longUris.resize(marks.back().longUris);
    // The generation goes back with the bindings, so names cached under it can match again.
    generation = marks.back().generation;
    marks.pop_back();
    // A default binding beyond the kept ones was dropped, so the outer one, if any, is sought.
    if (defaultBinding > bindings.size())
        FindDefaultBinding();
}

void NamespaceScope::FindDefaultBinding()
{
    if (!links.empty()) {
        // Find returns the innermost empty-prefix binding; its offset from data() plus one gives
        // the 1-based index.
        const Binding* const binding = Find("", 0);
        defaultBinding = binding ? static_cast<std::size_t>(binding - bindings.data()) + 1 : 0;
        return;
    }
    defaultBinding = bindings.size();
    // Walks back from the newest binding to the nearest empty prefix, ending at 0 when there is
    // none.
    while (defaultBinding > 0 && bindings[defaultBinding - 1].prefixLength != 0)
        --defaultBinding;
}

const NamespaceScope::Binding* NamespaceScope::Find(const char* prefix, std::size_t length) const
{
    // Above LinearBindings the prefix table answers. Below it, a backward scan returns the
    // innermost match, so an inner declaration hides an outer one of the same prefix.
    if (bindings.size() > LinearBindings)
        return FindInTable(prefix, length);
    const std::uint64_t word = PrefixWord(prefix, length);
    for (std::size_t i = bindings.size(); i-- > 0;) {
        const Binding& binding = bindings[i];
        // prefixWord stands for the first eight bytes, so only bytes from 8 on are compared, and
        // only for longer prefixes.
        if (binding.prefixLength == length && binding.prefixWord == word
            && (length <= 8 || std::memcmp(strings.data() + binding.prefix + 8, prefix + 8, length - 8) == 0)) {
            // comparedBindings keeps a running count of bindings examined; here that is those from
            // the newest down to the match.
            comparedBindings += bindings.size() - i;
            return &binding;
        }
    }
    comparedBindings += bindings.size();
    return nullptr;
}

const NamespaceScope::Binding* NamespaceScope::FindInTable(const char* prefix, std::size_t length) const
{
    // Probe lands on the prefix's slot or on an empty one, whose 0 maps to null.
    const std::size_t found = prefixes.slots[Probe(prefixes, false, hash(prefix, length), prefix, length)];
    return found ? &bindings[found - 1] : nullptr;
}

std::size_t NamespaceScope::FindUriKey(const char* uri, std::size_t length) const
{
    // The result is the 1-based index of the uri's key binding, the first linked binding that
    // brought that uri, or 0 for none.
    return uris.slots[Probe(uris, true, hash(uri, length), uri, length)];
}

std::size_t NamespaceScope::Probe(const Table& table, bool uri, std::uint64_t textHash, const char* text,
                                  std::size_t length) const
{
    // Slots hold a binding index plus one, with 0 for empty; the mask needs a power-of-two size,
    // which StartTables and Insert keep.
    const std::size_t mask = table.slots.size() - 1;
    std::size_t at = textHash & mask;
    // Linear probing stops at a match or at the first empty slot; Insert keeps each table at most
    // half full, so an empty slot exists.
    for (; table.slots[at]; at = (at + 1) & mask) {
        ++comparedBindings;
        const std::size_t index = table.slots[at] - 1;
        const Binding& binding = bindings[index];
        // The hash is compared first, then the length, then the bytes; the uri flag picks which
        // field of the binding is used.
        if ((uri ? links[index].uriHash : links[index].prefixHash) == textHash
            && (uri ? binding.uriLength : binding.prefixLength) == length
            && std::memcmp(uri ? UriText(binding) : strings.data() + binding.prefix, text, length) == 0)
            break;
    }
    return at;
}

const char* NamespaceScope::PrefixOf(const char* uri, std::size_t uriLength, bool element) const
{
    // The uri's key heads a chain, newest first, of that uri's bindings that no newer binding of
    // the same prefix hides.
    if (bindings.size() > LinearBindings) {
        const std::size_t key = FindUriKey(uri, uriLength);
        // Only one binding that nothing hides has the empty prefix.
        for (std::size_t index = key ? links[key - 1].visible : 0; index; index = links[index - 1].older) {
            ++comparedBindings;
            const Binding& binding = bindings[index - 1];
            // Attributes skip the empty prefix, since Build gives unprefixed attributes no
            // namespace; elements may use it.
            if (element || binding.prefixLength != 0)
                return strings.data() + binding.prefix;
        }
        return nullptr;
    }
    // Returns the newest binding with the uri whose prefix still finds it, that is, one not hidden
    // by a newer binding of the same prefix.
    for (std::size_t i = bindings.size(); i-- > 0;) {
        const Binding& binding = bindings[i];
        ++comparedBindings;
        if (binding.uriLength != uriLength || std::memcmp(UriText(binding), uri, uriLength) != 0
            || (!element && binding.prefixLength == 0))
            continue;
        const char* const prefix = strings.data() + binding.prefix;
        if (Find(prefix, binding.prefixLength) == &binding)
            return prefix;
    }
    return nullptr;
}

// The tables start with room for four times the bindings in scope, and
// double whenever they are half full.
void NamespaceScope::StartTables()
{
    // Example: 20 bindings need 80 slots, so 64 doubles once to 128.
    std::size_t size = 64;
    while (size < 4 * bindings.size())
        size *= 2;
    prefixes.slots.assign(size, 0);
    uris.slots.assign(size, 0);
    links.reserve(bindings.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const Binding& binding = bindings[i];
        links.push_back(Links{hash(strings.data() + binding.prefix, binding.prefixLength),
                              hash(UriText(binding), binding.uriLength), 0, 0, 0, 0, 0, 0, 0});
        // Linking oldest first lets each newer binding hide an older one of its prefix, as
        // happened during parsing.
        Link(i);
    }
}

void NamespaceScope::Link(std::size_t index)
{
    Links& link = links[index];
    const Binding& binding = bindings[index];
    const std::size_t at
        = Probe(prefixes, false, link.prefixHash, strings.data() + binding.prefix, binding.prefixLength);
    // When an older binding of the same prefix holds the slot, the new one takes it over and
    // records the older one in hidden; Hide then drops the older one from its uri's visible chain.
    if (prefixes.slots[at]) {
        link.hidden = prefixes.slots[at];
        link.prefixSlot = at;
        prefixes.slots[at] = index + 1;
        Hide(link.hidden - 1);
    } else {
        Insert(prefixes, index, &Links::prefixHash, &Links::prefixSlot);
    }
    // The first binding of a uri becomes its key and enters the uri table; later ones only point
    // at the key.
    const std::size_t key = uris.slots[Probe(uris, true, link.uriHash, UriText(binding), binding.uriLength)];
    if (key) {
        link.uriKey = key;
    } else {
        link.uriKey = index + 1;
        Insert(uris, index, &Links::uriHash, &Links::uriSlot);
    }
    // The new binding becomes the head of its key's visible chain, linked both ways to the
    // previous head.
    Links& keyLinks = links[link.uriKey - 1];
    link.older = keyLinks.visible;
    if (link.older)
        links[link.older - 1].newer = index + 1;
    keyLinks.visible = index + 1;
}

// The bindings from index on go innermost first, each undoing what Link did
// for it in the reverse order: everything after it is undone by then, so a
// binding is its uri's innermost visible one and its prefix's innermost
// one, and a hidden one's neighbours are those it had.
void NamespaceScope::Unlink(std::size_t index)
{
    for (std::size_t i = links.size(); i-- > index;) {
        const Links& link = links[i];
        Links& keyLinks = links[link.uriKey - 1];
        // All newer bindings are undone, so this one heads its uri's chain, and the head passes to
        // older.
        keyLinks.visible = link.older;
        if (link.older)
            links[link.older - 1].newer = 0;
        // Only the key owns the uri table entry, and it is older than any other binding of its
        // uri, so none remains to need the entry.
        if (link.uriKey == i + 1)
            Remove(uris, link.uriSlot, &Links::uriHash, &Links::uriSlot);
        if (link.hidden) {
            // The hidden binding gets its slot back. Its own prefixSlot may be stale, since
            // Insert's rehash and Remove's shifts update only entries in the table, so it is reset
            // from this binding's.
            prefixes.slots[link.prefixSlot] = link.hidden;
            links[link.hidden - 1].prefixSlot = link.prefixSlot;
            Reveal(link.hidden - 1);
        } else {
            Remove(prefixes, link.prefixSlot, &Links::prefixHash, &Links::prefixSlot);
        }
    }
    links.resize(index);
}

void NamespaceScope::Hide(std::size_t index)
{
    // Hide leaves the binding's own older and newer in place, and Reveal later uses them to put it
    // back between the same neighbours.
    const Links& link = links[index];
    if (link.newer)
        links[link.newer - 1].older = link.older;
    else
        links[link.uriKey - 1].visible = link.older;
    if (link.older)
        links[link.older - 1].newer = link.newer;
}

void NamespaceScope::Reveal(std::size_t index)
{
    const Links& link = links[index];
    // Both neighbours point back to it again; with no newer one, it heads its key's chain once
    // more.
    if (link.newer)
        links[link.newer - 1].older = index + 1;
    else
        links[link.uriKey - 1].visible = index + 1;
    if (link.older)
        links[link.older - 1].newer = index + 1;
}

void NamespaceScope::Insert(Table& table, std::size_t index, std::uint64_t Links::*hashOf, std::size_t Links::*slotOf)
{
    // Growing before the insert keeps a table at most half full: with 64 slots, a 33rd entry gives
    // (32 + 1) * 2 = 66 > 64, and the table doubles to 128.
    if ((table.count + 1) * 2 > table.slots.size()) {
        std::vector<std::size_t> held;
        held.swap(table.slots);
        table.slots.assign(2 * held.size(), 0);
        // Each entry is placed again by its hash under the new mask, and its slot field is updated
        // to match.
        for (const std::size_t entry : held)
            if (entry) {
                std::size_t at = links[entry - 1].*hashOf & (table.slots.size() - 1);
                while (table.slots[at])
                    at = (at + 1) & (table.slots.size() - 1);
                table.slots[at] = entry;
                links[entry - 1].*slotOf = at;
            }
    }
    const std::size_t mask = table.slots.size() - 1;
    std::size_t at = links[index].*hashOf & mask;
    while (table.slots[at])
        at = (at + 1) & mask;
    table.slots[at] = index + 1;
    links[index].*slotOf = at;
    ++table.count;
}

// An entry after the gap moves into it unless its probe starts after the
// gap, cyclically, which would hide it from its own lookups.
void NamespaceScope::Remove(Table& table, std::size_t at, std::uint64_t Links::*hashOf, std::size_t Links::*slotOf)
{
    const std::size_t mask = table.slots.size() - 1;
    // Backward-shift deletion: the scan runs to the next empty slot, moving entries into the gap
    // so that no probe run is broken.
    for (std::size_t next = (at + 1) & mask; table.slots[next]; next = (next + 1) & mask) {
        const std::size_t entry = table.slots[next];
        const std::size_t home = links[entry - 1].*hashOf & mask;
        // Example with mask 63 and the gap at 10: an entry at 12 whose home is 9 has 3 >= 2 and
        // moves to 10, making 12 the gap; one whose home is 11 has 1 < 2 and stays.
        if (((next - home) & mask) >= ((next - at) & mask)) {
            table.slots[at] = entry;
            links[entry - 1].*slotOf = at;
            at = next;
        }
    }
    // The last gap is emptied and the count lowered.
    table.slots[at] = 0;
    --table.count;
}

std::size_t NamespaceScope::Resolve(const char* name, std::size_t length, bool element)
{
    const Binding* binding;
    // Build writes the resolved name into the names buffer, returning its offset there and leaving
    // its length in lastNameLength.
    const std::size_t start = Build(name, length, element, binding);
    const std::size_t resolvedLength = lastNameLength;
    // An element resolved here clears the cache record of its open element.
    if (element)
        openNames[depth - 1] = OpenName{};
    // Most tags have one namespaced attribute at most: the set is only filled
    // from the second on.
    if (!element && binding && ++namespacedAttributes > 1) {
        // The second namespaced attribute clears the set and seeds it with the first, found by its
        // offset. An insert returning false means one expanded name appeared twice, for example
        // 'a:x' and 'b:x' with a and b bound to one uri.
        if (namespacedAttributes == 2) {
            attributeNames.Clear();
            attributeNames.Insert(names.get() + firstNamespaced, firstNamespacedLength, firstNamespacedLength + 1);
        }
        if (!attributeNames.Insert(names.get() + start, resolvedLength, resolvedLength + 1))
            ThrowError(L"Duplicate attribute.");
    } else if (!element && binding) {
        // The first is only recorded by offset and length.
        firstNamespaced = start;
        firstNamespacedLength = resolvedLength;
    }
    return start;
}

// The name buffer has room for the names of the tag: a name resolved there
// stays where it is until the next tag.
const char* NamespaceScope::ResolveIntoCache(const char* name, std::size_t length, bool element, std::uint64_t word,
                                             std::uint64_t last, CachedName& cached, std::size_t& resolvedLength)
{
    const Binding* binding;
    const char* const resolved = names.get() + Build(name, length, element, binding);
    resolvedLength = lastNameLength;
    if (!element && binding) {
        if (namespacedAttributes++ == 0) {
            firstNamespacedName = resolved;
            firstNamespacedLength = resolvedLength;
        } else {
            NoteNamespacedAttribute(resolved, resolvedLength);
        }
    }
    // An entry that a name of this tag uses stays until the tag is
    // delivered.
    if (cached.tag == tags || length > CachedNameBytes || resolvedLength >= CachedResolvedBytes) {
        // The entry is left alone here for one of three reasons: cached.tag equal to tags means a
        // name of this tag uses it, the name is too long, or the resolution with its NUL would not
        // fit (hence >=).
        if (element)
            openNames[depth - 1] = OpenName{};
        return resolved;
    }
    // An element records its cache entry and the tag number in openNames at its depth.
    if (element)
        openNames[depth - 1] = OpenName{&cached, tags};
    // The generation stored with the entry identifies the bindings the resolution was made under.
    cached.generation = generation;
    cached.tag = tags;
    cached.filled = tags;
    cached.word = word;
    cached.last = last;
    cached.length = static_cast<std::uint32_t>(length);
    cached.resolvedLength = static_cast<std::uint32_t>(resolvedLength);
    cached.element = element;
    cached.namespaced = binding != nullptr;
    std::memcpy(cached.name, name, length);
    // resolvedLength + 1 copies the NUL too.
    std::memcpy(cached.resolved, resolved, resolvedLength + 1);
    return resolved;
}

// The tag whose names were resolved last has gone out: the name buffer is
// free again.
const char* NamespaceScope::ResolveInnermostAgain(const char* name, std::size_t length)
{
    // Resetting namesUsed reuses the buffer from its start, and the element is resolved against
    // the bindings now in scope.
    namesUsed = 0;
    const Binding* binding;
    return names.get() + Build(name, length, true, binding);
}

// Two attributes with one namespace and local name are found as Resolve
// finds them, by where their names lie.
void NamespaceScope::NoteNamespacedAttribute(const char* resolved, std::size_t length)
{
    // This is reached from the second namespaced attribute on; the second seeds the set with the
    // first, found by its pointer.
    if (namespacedAttributes == 2) {
        attributeNames.Clear();
        attributeNames.Insert(firstNamespacedName, firstNamespacedLength, firstNamespacedLength + 1);
    }
    if (!attributeNames.Insert(resolved, length, length + 1))
        ThrowError(L"Duplicate attribute.");
}

std::size_t NamespaceScope::Build(const char* name, std::size_t length, bool element, const Binding*& binding)
{
    const std::size_t colon = QualifiedNameColon(name, length);
    const char* local = name;
    std::size_t localLength = length;
    if (colon == length) {
        // Unprefixed elements take the innermost default binding; unprefixed attributes take none.
        binding = element && defaultBinding ? &bindings[defaultBinding - 1] : nullptr;
    } else {
        // Any prefix must be in scope, 'xml' included through the constructor's binding.
        binding = Find(name, colon);
        if (!binding)
            ThrowError(L"Undeclared namespace prefix.");
        local = name + colon + 1;
        localLength = length - colon - 1;
    }
    const std::size_t uriLength = binding ? binding->uriLength : 0;
    // The result is '{uri}local', or the bare local name when the uri is absent or empty; uri
    // 'urn:a' with local 'x' gives 5 + 2 + 1 = 8.
    const std::size_t resolvedLength = (uriLength ? uriLength + 2 : 0) + localLength;
    // There must be room for the name and its NUL: with 256 bytes, 250 used and 8 to write, 6 <= 8
    // grows the buffer to max(512, 259) = 512.
    if (namesCapacity - namesUsed <= resolvedLength)
        GrowNames(resolvedLength + 1);
    const std::size_t start = namesUsed;
    char* out = names.get() + start;
    if (uriLength) {
        *out++ = '{';
        std::memcpy(out, UriText(*binding), uriLength);
        out += uriLength;
        *out++ = '}';
    }
    std::memcpy(out, local, localLength);
    out[localLength] = '\0';
    // The NUL is counted in namesUsed, so each name in the buffer stays terminated.
    namesUsed += resolvedLength + 1;
    lastNameLength = resolvedLength;
    return start;
}

void NamespaceScope::GrowNames(std::size_t needed)
{
    // The buffer at least doubles, and only the used bytes are copied across.
    const std::size_t capacity = std::max(2 * namesCapacity, namesUsed + needed);
    std::unique_ptr<char[]> grown(new char[capacity]);
    std::memcpy(grown.get(), names.get(), namesUsed);
    names.swap(grown);
    namesCapacity = capacity;
}

} // namespace Olvex
