// The start and end tags of a document read with namespaces: the holding of
// a tag's attributes until the parser's states find its end, and the delivery
// of whole tags and of ends on the bindings of a NamespaceScope, to an
// EventSink. It calls nothing of the parser's (see NamespacedTag.h).

#include "Olvex/PrivateSource/NamespacedTag.h"

#include <cstdint>
#include <cstring>

namespace Olvex {

namespace {

// Calls call; a fault it throws is located at at before it goes on.
template <class Call> auto Located(HeldMark& errorPlace, const HeldMark& at, Call call) -> decltype(call())
{
    try {
        return call();
    } catch (...) {
        errorPlace = at;
        throw;
    }
}

} // namespace

void NamespacedTag::HoldAttribute(const char* name, std::size_t nameLength, const char* value,
                                  std::size_t valueLength, const HeldMark& mark)
{
    HeldAttribute attribute{heldText.size(), nameLength, 0, valueLength, mark, 0, 0, heldSkips.size(), false, false};
    heldText.append(name, nameLength);
    heldText += '\0';
    attribute.value = heldText.size();
    heldText.append(value, valueLength);
    heldText += '\0';
    AddHeldAttribute(attribute);
}

void NamespacedTag::HoldGatheredAttribute(const std::string& name, std::string& value, const HeldMark& mark)
{
    HeldAttribute attribute{heldText.size(), name.size(), heldValues.size(), value.size(), mark, 0, 0,
                            heldSkips.size(), false, true};
    heldText.append(name);
    heldText += '\0';
    heldValues.emplace_back().swap(value);
    AddHeldAttribute(attribute);
}

void NamespacedTag::AddHeldAttribute(const HeldAttribute& attribute)
{
    if (heldCount == heldAttributes.size())
        heldAttributes.push_back(attribute);
    else
        heldAttributes[heldCount] = attribute;
    ++heldCount;
}

// In order, as the buffer works out places.
void NamespacedTag::ResolveMarks()
{
    buffer.Resolve(elementNameMark);
    for (std::size_t i = 0; i < heldCount; ++i)
        buffer.Resolve(heldAttributes[i].mark);
}

// The declarations come first, as they decide every name of the tag.
void NamespacedTag::Deliver(NamespaceScope& scope, EventSink& sink, bool& skippingInStartedTag)
{
    holding = false;
    const char* const held = heldText.data();
    const auto at = [held](std::size_t offset) { return held + offset; };
    HeldAttribute* const attributes = heldAttributes.data();
    HeldAttribute* const attributesEnd = attributes + heldCount;
    scope.OpenElement();
    for (HeldAttribute* attribute = attributes; attribute < attributesEnd; ++attribute) {
        attribute->declaration = NamespaceScope::IsDeclaration(at(attribute->name), attribute->nameLength);
        if (attribute->declaration && attribute->apart)
            Located(errorPlace, attribute->mark,
                    [&] { scope.Declare(at(attribute->name), attribute->nameLength, heldValues[attribute->value]); });
        else if (attribute->declaration)
            Located(errorPlace, attribute->mark, [&] {
                scope.Declare(at(attribute->name), attribute->nameLength, at(attribute->value), attribute->valueLength);
            });
    }
    scope.StartNames();
    const std::size_t element = Located(errorPlace, elementNameMark, [&] {
        return scope.ResolveElement(elementNames.Innermost(), elementNames.InnermostLength());
    });
    const std::size_t elementLength = scope.LastNameLength();
    for (HeldAttribute* attribute = attributes; attribute < attributesEnd; ++attribute)
        if (!attribute->declaration) {
            attribute->resolved = Located(errorPlace, attribute->mark, [&] {
                return scope.ResolveAttribute(at(attribute->name), attribute->nameLength);
            });
            attribute->resolvedLength = scope.LastNameLength();
        }
    DeliverPrefixMappings(scope, sink);
    Report([&] { sink.StartElement(TextSpan{scope.Name(element), elementLength}); });
    std::size_t skip = 0;
    for (const HeldAttribute* attribute = attributes; attribute < attributesEnd; ++attribute) {
        for (; skip < attribute->skipsEnd; skip = heldSkips.find('\0', skip) + 1) {
            const char* const name = heldSkips.c_str() + skip;
            skippingInStartedTag = true;
            Report([&] { sink.SkippedEntity(TextSpan{name, std::strlen(name)}); });
            skippingInStartedTag = false;
        }
        if (!attribute->declaration)
            Report([&] {
                sink.Attribute(TextSpan{scope.Name(attribute->resolved), attribute->resolvedLength},
                               attribute->apart ? TextSpan{heldValues[attribute->value].data(),
                                                           heldValues[attribute->value].size()}
                                                : TextSpan{at(attribute->value), attribute->valueLength});
            });
    }
}

// The tag's events go out from where its names and values lie, and a fault
// is located from there.
void NamespacedTag::DeliverAtOnce(NamespaceScope& scope, EventSink& sink, std::size_t nameLength,
                                  std::size_t attributeCount, std::size_t tagLength)
{
    const char* const begin = buffer.Unread();
    const char* const readEnd = begin + buffer.UnreadLength();
    char* const name = const_cast<char*>(begin) + 1;
    const auto atName = [this, begin](const char* at, auto call) {
        try {
            return call();
        } catch (...) {
            errorPlace.Set(buffer.Here() + static_cast<std::size_t>(at - begin));
            throw;
        }
    };
    elementNames.Push(name, nameLength);
    scope.OpenElement();
    static_assert(AttributesReadAtOnce <= 32, "One bit per attribute marks the declarations.");
    std::uint32_t declarations = 0;
    for (std::size_t i = 0; i < attributeCount; ++i) {
        const AttributeSpan& attribute = attributesAtOnce[i];
        if (!NamespaceScope::IsDeclaration(attribute.name, attribute.nameLength))
            continue;
        declarations |= 1u << i;
        const char* const value = attribute.value ? attribute.value : gatherArea + attribute.valueOffset;
        atName(attribute.name,
               [&] { scope.Declare(attribute.name, attribute.nameLength, value, attribute.valueLength); });
    }
    // The names lie in the tag.
    scope.StartCachedNames(tagLength, attributeCount + 1);
    const auto readable = [readEnd](const char* at) { return static_cast<std::size_t>(readEnd - at); };
    TextSpan element;
    element.data = atName(
        name, [&] { return scope.ResolveCached(name, nameLength, true, readable(name), element.length); });
    TextSpan resolved[AttributesReadAtOnce];
    for (std::size_t i = 0; i < attributeCount; ++i) {
        const AttributeSpan& attribute = attributesAtOnce[i];
        if (!(declarations >> i & 1))
            resolved[i].data = atName(attribute.name, [&] {
                return scope.ResolveCached(attribute.name, attribute.nameLength, false, readable(attribute.name),
                                           resolved[i].length);
            });
    }
    if (declarations)
        DeliverPrefixMappings(scope, sink);
    // The element's events share the tag's mark, set once for all of them,
    // and left in place if the sink throws.
    eventMark = &tagStart;
    sink.StartElement(element);
    for (std::size_t i = 0; i < attributeCount; ++i) {
        const AttributeSpan& attribute = attributesAtOnce[i];
        if (declarations >> i & 1)
            continue;
        if (!attribute.value) {
            sink.Attribute(resolved[i], TextSpan{gatherArea + attribute.valueOffset, attribute.valueLength});
            continue;
        }
        CallTerminated(attribute.value, attribute.valueLength,
                       [&](TextSpan terminatedValue) { sink.Attribute(resolved[i], terminatedValue); });
    }
    eventMark = nullptr;
}

// The declarations of the element whose tag is being delivered.
void NamespacedTag::DeliverPrefixMappings(const NamespaceScope& scope, EventSink& sink)
{
    for (std::size_t i = 0; i < scope.DeclaredCount(); ++i)
        Report([&] {
            sink.StartPrefixMapping(TextSpan{scope.DeclaredPrefix(i), scope.DeclaredPrefixLength(i)},
                                    TextSpan{scope.DeclaredUri(i), scope.DeclaredUriLength(i)});
        });
}

// The end of one that declared something or whose resolved name has left the
// cache (name: the cached one, or null).
void NamespacedTag::EndElementInFull(NamespaceScope& scope, EventSink& sink, const char* name)
{
    TextSpan resolved{name, 0};
    if (name) {
        resolved.length = scope.InnermostElementNameLength();
    } else {
        resolved.data = scope.ResolveInnermostAgain(elementNames.Innermost(), elementNames.InnermostLength());
        resolved.length = scope.LastNameLength();
    }
    Report([&] { sink.EndElement(resolved); });
    for (std::size_t i = scope.DeclaredCount(); i-- > 0;)
        Report([&] { sink.EndPrefixMapping(TextSpan{scope.DeclaredPrefix(i), scope.DeclaredPrefixLength(i)}); });
    scope.CloseElement();
    elementNames.Pop();
}

} // namespace Olvex
