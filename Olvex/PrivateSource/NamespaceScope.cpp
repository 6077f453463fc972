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

bool Equals(const char* text, std::size_t length, const char* literal, std::size_t literalLength)
{
    return length == literalLength && std::memcmp(text, literal, length) == 0;
}

// Whether the part of a name after its colon begins as a name begins, as an
// NCName does: checked here, as a name with a colon passes the check of a
// name whatever follows the colon.
bool BeginsName(const char* part, const char* end)
{
    const auto first = static_cast<unsigned char>(*part);
    if (first < 0x80)
        return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_';
    unsigned int codePoint;
    bool incomplete;
    return XMLCharacters::DecodeUTF8(part, end, codePoint, incomplete) && XMLCharacters::IsNameStartChar(codePoint);
}

// Where a qualified name's colon lies, or length for none: a prefix and a
// local part, neither empty, around at most one colon, the local part
// beginning as a name does. Names are short: a loop beats a call.
std::size_t QualifiedNameColon(const char* name, std::size_t length)
{
    std::size_t at = length;
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] == ':') {
            if (at != length)
                ThrowError(L"Invalid qualified name.");
            at = i;
        }
    if (at == 0 || at + 1 == length || (at != length && !BeginsName(name + at + 1, name + length)))
        ThrowError(L"Invalid qualified name.");
    return at;
}

} // namespace

void NamespaceScope::CheckQualifiedName(const char* name, std::size_t length) { QualifiedNameColon(name, length); }

NamespaceScope::NamespaceScope()
    : defaultBinding(0), depth(0), names(new char[256]), namesCapacity(256), namesUsed(0), lastNameLength(0),
      namespacedAttributes(0), firstNamespaced(0), firstNamespacedLength(0), firstNamespacedName(nullptr),
      longestUri(0), generation(1), generations(1), transitions(), nextTransition(0), tags(0),
      cache(new CachedName[CacheSize]())
{
    marks.push_back(Mark{0, 0, 0, generation});
    Bind("xml", 3, sXMLNamespace, sizeof sXMLNamespace - 1);
    marks.back() = Mark{0, bindings.size(), strings.size(), generation};
}

void NamespaceScope::Declare(const char* name, std::size_t nameLength, const char* uri, std::size_t uriLength)
{
    const char* prefix = "";
    std::size_t prefixLength = 0;
    if (nameLength > 5) {
        QualifiedNameColon(name, nameLength);
        prefix = name + 6;
        prefixLength = nameLength - 6;
    }
    CheckBinding(prefix, prefixLength, uri, uriLength);
    Bind(prefix, prefixLength, uri, uriLength);
}

void NamespaceScope::CheckBinding(const char* prefix, std::size_t prefixLength, const char* uri, std::size_t uriLength)
{
    if (Equals(prefix, prefixLength, "xmlns", 5))
        ThrowError(L"Declaration of the prefix 'xmlns'.");
    if (Equals(uri, uriLength, sXMLNSNamespace, sizeof sXMLNSNamespace - 1))
        ThrowError(L"Binding to the namespace of 'xmlns'.");
    // Only "xml" is bound to its namespace, and the default namespace never.
    if (Equals(prefix, prefixLength, "xml", 3) != Equals(uri, uriLength, sXMLNamespace, sizeof sXMLNamespace - 1))
        ThrowError(L"Invalid binding of the prefix 'xml'.");
    if (prefixLength && uriLength == 0)
        ThrowError(L"Empty namespace name in a prefix declaration.");
}

void NamespaceScope::Bind(const char* prefix, std::size_t prefixLength, const char* uri, std::size_t uriLength)
{
    if (marks.back().depth != depth)
        marks.push_back(Mark{depth, bindings.size(), strings.size(), generation});
    Binding binding{strings.size(), prefixLength, PrefixWord(prefix, prefixLength), 0, uriLength, 0};
    strings.append(prefix, prefixLength);
    strings += '\0';
    binding.uri = strings.size();
    strings.append(uri, uriLength);
    strings += '\0';
    binding.bracedUri = strings.size();
    strings += '{';
    strings.append(uri, uriLength);
    strings += '}';
    bindings.push_back(binding);
    if (prefixLength == 0)
        defaultBinding = bindings.size();
    longestUri = std::max(longestUri, uriLength);
    const char* const made = strings.data() + binding.prefix;
    const std::size_t madeLength = prefixLength + 1 + uriLength;
    for (const Transition& transition : transitions)
        if (transition.from == generation && transition.binding.size() == madeLength
            && std::memcmp(transition.binding.data(), made, madeLength) == 0) {
            generation = transition.to;
            return;
        }
    Transition& transition = transitions[nextTransition];
    nextTransition = (nextTransition + 1) % TransitionCount;
    transition.from = generation;
    transition.to = generation = ++generations;
    transition.binding.assign(made, madeLength);
}

void NamespaceScope::FindDefaultBinding()
{
    defaultBinding = bindings.size();
    while (defaultBinding > 0 && bindings[defaultBinding - 1].prefixLength != 0)
        --defaultBinding;
}

const NamespaceScope::Binding* NamespaceScope::Find(const char* prefix, std::size_t length) const
{
    const std::uint64_t word = PrefixWord(prefix, length);
    for (std::size_t i = bindings.size(); i-- > 0;) {
        const Binding& binding = bindings[i];
        if (binding.prefixLength == length && binding.prefixWord == word
            && (length <= 8 || std::memcmp(strings.data() + binding.prefix + 8, prefix + 8, length - 8) == 0))
            return &binding;
    }
    return nullptr;
}

const char* NamespaceScope::PrefixOf(const char* uri, std::size_t uriLength, bool element) const
{
    for (std::size_t i = bindings.size(); i-- > 0;) {
        const Binding& binding = bindings[i];
        if (binding.uriLength != uriLength || std::memcmp(strings.data() + binding.uri, uri, uriLength) != 0
            || (!element && binding.prefixLength == 0))
            continue;
        const char* const prefix = strings.data() + binding.prefix;
        if (Find(prefix, binding.prefixLength) == &binding)
            return prefix;
    }
    return nullptr;
}

std::size_t NamespaceScope::Resolve(const char* name, std::size_t length, bool element)
{
    const Binding* binding;
    const std::size_t start = Build(name, length, element, binding);
    const std::size_t resolvedLength = lastNameLength;
    if (element)
        openNames[depth - 1] = OpenName{};
    // Most tags have one namespaced attribute at most: the set is only filled
    // from the second on.
    if (!element && binding && ++namespacedAttributes > 1) {
        if (namespacedAttributes == 2) {
            attributeNames.Clear();
            attributeNames.Insert(names.get() + firstNamespaced, firstNamespacedLength, firstNamespacedLength + 1);
        }
        if (!attributeNames.Insert(names.get() + start, resolvedLength, resolvedLength + 1))
            ThrowError(L"Duplicate attribute.");
    } else if (!element && binding) {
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
        if (element)
            openNames[depth - 1] = OpenName{};
        return resolved;
    }
    if (element)
        openNames[depth - 1] = OpenName{&cached, tags};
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
    std::memcpy(cached.resolved, resolved, resolvedLength + 1);
    return resolved;
}

// The tag whose names were resolved last has gone out: the name buffer is
// free again.
const char* NamespaceScope::ResolveInnermostAgain(const char* name, std::size_t length)
{
    namesUsed = 0;
    const Binding* binding;
    return names.get() + Build(name, length, true, binding);
}

// Two attributes with one namespace and local name are found as Resolve
// finds them, by where their names lie.
void NamespaceScope::NoteNamespacedAttribute(const char* resolved, std::size_t length)
{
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
        binding = element && defaultBinding ? &bindings[defaultBinding - 1] : nullptr;
    } else {
        binding = Find(name, colon);
        if (!binding)
            ThrowError(L"Undeclared namespace prefix.");
        local = name + colon + 1;
        localLength = length - colon - 1;
    }
    const std::size_t uriLength = binding ? binding->uriLength : 0;
    const std::size_t resolvedLength = (uriLength ? uriLength + 2 : 0) + localLength;
    if (namesCapacity - namesUsed <= resolvedLength)
        GrowNames(resolvedLength + 1);
    const std::size_t start = namesUsed;
    char* out = names.get() + start;
    if (uriLength) {
        std::memcpy(out, strings.data() + binding->bracedUri, uriLength + 2);
        out += uriLength + 2;
    }
    std::memcpy(out, local, localLength);
    out[localLength] = '\0';
    namesUsed += resolvedLength + 1;
    lastNameLength = resolvedLength;
    return start;
}

void NamespaceScope::GrowNames(std::size_t needed)
{
    const std::size_t capacity = std::max(2 * namesCapacity, namesUsed + needed);
    std::unique_ptr<char[]> grown(new char[capacity]);
    std::memcpy(grown.get(), names.get(), namesUsed);
    names.swap(grown);
    namesCapacity = capacity;
}

} // namespace Olvex
