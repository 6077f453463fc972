#include "Olvex/PrivateSource/NamespaceScope.h"

#include "Olvex/Exception.h"
#include "Qel/QelBase.h"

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

// Where a qualified name's colon lies, or length for none: a prefix and a
// local part, neither empty, around at most one colon.
std::size_t QualifiedNameColon(const char* name, std::size_t length)
{
    const auto* colon = static_cast<const char*>(std::memchr(name, ':', length));
    if (!colon)
        return length;
    const auto at = static_cast<std::size_t>(colon - name);
    if (at == 0 || at + 1 == length || std::memchr(colon + 1, ':', length - at - 1))
        ThrowError(L"Invalid qualified name.");
    return at;
}

} // namespace

NamespaceScope::NamespaceScope()
{
    marks.push_back(Mark{0, 0});
    Bind("xml", 3, sXMLNamespace, sizeof sXMLNamespace - 1);
    marks.back() = Mark{bindings.size(), strings.size()};
    names.reserve(256);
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
    Binding binding{strings.size(), prefixLength, 0, uriLength};
    strings.append(prefix, prefixLength);
    strings += '\0';
    binding.uri = strings.size();
    strings.append(uri, uriLength);
    strings += '\0';
    bindings.push_back(binding);
}

const NamespaceScope::Binding* NamespaceScope::Find(const char* prefix, std::size_t length) const
{
    for (std::size_t i = bindings.size(); i-- > 0;) {
        const Binding& binding = bindings[i];
        if (binding.prefixLength == length && std::memcmp(strings.data() + binding.prefix, prefix, length) == 0)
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
    const std::size_t colon = QualifiedNameColon(name, length);
    const Binding* binding;
    const char* local = name;
    std::size_t localLength = length;
    if (colon == length) {
        binding = element ? Find("", 0) : nullptr;
    } else {
        binding = Find(name, colon);
        if (!binding)
            ThrowError(L"Undeclared namespace prefix.");
        local = name + colon + 1;
        localLength = length - colon - 1;
    }
    const std::size_t start = names.size();
    if (binding && binding->uriLength) {
        names += '{';
        names.append(strings, binding->uri, binding->uriLength);
        names += '}';
    }
    names.append(local, localLength);
    if (!element && binding && !attributeNames.Insert(names.data() + start, names.size() - start, names.size() - start))
        ThrowError(L"Duplicate attribute.");
    names += '\0';
    return start;
}

} // namespace Olvex
