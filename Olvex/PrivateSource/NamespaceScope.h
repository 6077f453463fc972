#pragma once

#include "Olvex/PrivateSource/AttributeNameSet.h"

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
// element's own declarations start; a prefix is looked up innermost first.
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
    void OpenElement() { ++depth; }
    void CloseElement()
    {
        if (marks.back().depth == depth) {
            bindings.resize(marks.back().bindings);
            strings.resize(marks.back().strings);
            marks.pop_back();
            if (defaultBinding > bindings.size())
                FindDefaultBinding();
        }
        --depth;
    }
    // Binds what the declaring attribute name declares (the default
    // namespace for "xmlns") to uri in the innermost element's scope.
    void Declare(const char* name, std::size_t nameLength, const char* uri, std::size_t uriLength);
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
        return binding ? strings.data() + binding->uri : nullptr;
    }

    // The bindings declared by the innermost element, in document order;
    // NUL-terminated, "" for the default namespace's prefix.
    std::size_t DeclaredCount() const
    {
        return marks.back().depth == depth ? bindings.size() - marks.back().bindings : 0;
    }
    const char* DeclaredPrefix(std::size_t index) const { return strings.data() + Declared(index).prefix; }
    const char* DeclaredUri(std::size_t index) const { return strings.data() + Declared(index).uri; }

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
    // The length of the name resolved last.
    std::size_t LastNameLength() const { return lastNameLength; }

private:
    // A prefix is found by its length and its first eight bytes, which are
    // all of most prefixes; a name's uri is copied with its braces in one go.
    struct Binding {
        std::size_t prefix;
        std::size_t prefixLength;
        std::uint64_t prefixWord;
        std::size_t uri;
        std::size_t uriLength;
        // "{uri}", uriLength + 2 bytes.
        std::size_t bracedUri;
    };
    struct Mark {
        std::size_t depth;
        std::size_t bindings;
        std::size_t strings;
    };

    const Binding& Declared(std::size_t index) const { return bindings[marks.back().bindings + index]; }
    const Binding* Find(const char* prefix, std::size_t length) const;
    std::size_t Resolve(const char* name, std::size_t length, bool element);
    void GrowNames(std::size_t needed);
    void FindDefaultBinding();

    static std::uint64_t PrefixWord(const char* prefix, std::size_t length)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, prefix, length < 8 ? length : 8);
        return word;
    }

    // Each binding's prefix and uri, NUL-terminated, and its braced uri, in
    // binding order.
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
    AttributeNameSet attributeNames;
};

} // namespace Olvex
