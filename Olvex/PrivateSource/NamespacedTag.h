#pragma once

#include "Olvex/PrivateSource/AttributeSpan.h"
#include "Olvex/PrivateSource/EventSink.h"
#include "Olvex/PrivateSource/NamespaceScope.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PrivateSource/XMLElementNameStack.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Olvex {

// The start and end tags of a document read with namespaces, on the bindings
// of a NamespaceScope. A start tag's events wait for its end, where all its
// declarations are known: a tag that the parser's states read piece by piece
// is held here (its attributes, their text, the references passed over in
// their values, and the marks that locate their names) until the states
// find its end; a tag read at once lies whole in the buffer and is delivered
// from there. Delivery declares, resolves and hands the tag's events to an
// EventSink, prefix mappings first; an element's end undoes its
// declarations after its own event.
//
// The parser calls down into it and it never calls back: it is given the
// parser's buffer (for marks and where a tag read at once lies), the stack
// of open element names, the mark its events are located at, the parser's
// event mark (set for each call of the sink, and left in place when the sink
// throws), the mark where a fault in a name is located before it is
// rethrown, and where the parser reads a tag at once (its attribute spans
// and the area of values with references); the scope and the sink come with
// each call.
class NamespacedTag {
public:
    // A value gathered over chunks that is longer than this is held without
    // a copy.
    static constexpr std::size_t LongValue = 4096;

    NamespacedTag(XMLBuffer& buffer, XMLElementNameStack& elementNames, HeldMark& tagStart, HeldMark*& eventMark,
                  HeldMark& errorPlace, const AttributeSpan* attributesAtOnce, const char* gatherArea)
        : buffer(buffer), elementNames(elementNames), tagStart(tagStart), eventMark(eventMark), errorPlace(errorPlace),
          attributesAtOnce(attributesAtOnce), gatherArea(gatherArea)
    {
    }
    NamespacedTag(const NamespacedTag&) = delete;
    NamespacedTag& operator=(const NamespacedTag&) = delete;

    // Starts holding a tag whose element's name is the innermost of the
    // stack, located at nameStart.
    void HoldName(const HeldMark& nameStart)
    {
        elementNameMark = nameStart;
        heldCount = 0;
        heldText.clear();
        heldValues.clear();
        heldSkips.clear();
        holding = true;
    }
    // An attribute whose name is located at mark.
    void HoldAttribute(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength,
                       const HeldMark& mark);
    // A default of the element's, located at its name.
    void HoldDefault(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength)
    {
        HoldAttribute(name, nameLength, value, valueLength, elementNameMark);
    }
    // An attribute whose long value is taken as it is, leaving value empty.
    void HoldGatheredAttribute(const std::string& name, std::string& value, const HeldMark& mark);
    // A reference passed over in the value of the attribute held next; its
    // event goes out before that attribute's.
    void HoldSkipped(const std::string& name) { heldSkips.append(name.c_str(), name.size() + 1); }

    // Before a chunk comes in, the text read so far may leave the buffer:
    // the places of the held names are worked out while it is there.
    void KeepMarks()
    {
        if (holding)
            ResolveMarks();
    }

    // Delivers the tag held, which the element's name on the stack starts.
    // skippingInStartedTag is set during the event of a reference passed over.
    void Deliver(NamespaceScope& scope, EventSink& sink, bool& skippingInStartedTag);
    // Delivers a tag read at once, which lies whole at the read position for
    // tagLength bytes, its name right after its "<", its attributes the
    // first attributeCount spans; pushes its element's name.
    void DeliverAtOnce(NamespaceScope& scope, EventSink& sink, std::size_t nameLength, std::size_t attributeCount,
                       std::size_t tagLength);
    // The end of the innermost element; pops its name. Most elements
    // declare nothing and find their name cached still: their end is short,
    // and inline where the parser reads end tags.
    void EndElement(NamespaceScope& scope, EventSink& sink)
    {
        const char* const name = scope.InnermostElementName();
        if (!name || scope.InnermostDeclares()) {
            EndElementInFull(scope, sink, name);
            return;
        }
        Report([&] { sink.EndElement(TextSpan{name, scope.InnermostElementNameLength()}); });
        scope.CloseElement();
        elementNames.Pop();
    }

    // The bytes held for the attributes of a tag.
    std::size_t HeldBytes() const { return heldText.capacity() + heldAttributes.capacity() * sizeof(HeldAttribute); }

private:
    // An attribute of the tag held. Its name and value lie in heldText, each
    // NUL-terminated, at offsets from its start; a long value lies apart.
    struct HeldAttribute {
        std::size_t name;
        std::size_t nameLength;
        std::size_t value;
        std::size_t valueLength;
        // Where its name starts, for errors found at the tag's end.
        HeldMark mark;
        std::size_t resolved;
        std::size_t resolvedLength;
        // Where the names passed over in its value end in heldSkips; they
        // start where those of the attribute before it end.
        std::size_t skipsEnd;
        bool declaration;
        // Whether the value is in heldValues, at index value.
        bool apart;
    };

    void AddHeldAttribute(const HeldAttribute& attribute);
    void ResolveMarks();
    void DeliverPrefixMappings(const NamespaceScope& scope, EventSink& sink);
    void EndElementInFull(NamespaceScope& scope, EventSink& sink, const char* name);
    // Hands an event to the sink, located at the tag.
    template <class Call> void Report(Call call)
    {
        eventMark = &tagStart;
        call();
        eventMark = nullptr;
    }

    XMLBuffer& buffer;
    XMLElementNameStack& elementNames;
    HeldMark& tagStart;
    HeldMark*& eventMark;
    HeldMark& errorPlace;
    const AttributeSpan* const attributesAtOnce;
    const char* const gatherArea;

    // The first heldCount entries; the slots are kept from tag to tag.
    std::vector<HeldAttribute> heldAttributes;
    std::size_t heldCount = 0;
    std::string heldText;
    // The long values that were gathered, each moved here whole: a
    // declaration's goes on into the bindings, so that a huge namespace name
    // is never copied.
    std::vector<std::string> heldValues;
    // The references passed over in the held values, each NUL-terminated.
    std::string heldSkips;
    HeldMark elementNameMark;
    // Whether a tag is held, whose marks must be resolved before the text
    // they point at leaves the buffer.
    bool holding = false;
};

} // namespace Olvex
