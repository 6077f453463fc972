#pragma once

// The scan of a start tag that lies whole in the buffer: it finds the tag's
// name and its attributes' spans, decodes the values that hold references
// into an area the caller gives, and says whether the tag may be read at
// once or must be left to the parser's states. It owns nothing and calls
// nothing but the byte scans below it; the parser calls it from its fast
// path for start tags and delivers, records or holds the tag it describes.
// It runs for every tag, so it is a header of inline functions: the fast
// path compiles to what it did when the scan lay in the parser's own unit.

#include "Olvex/PrivateSource/AttributeNameSet.h"
#include "Olvex/PrivateSource/AttributeSpan.h"
#include "Olvex/PrivateSource/AttributeValueNormalizer.h"
#include "Olvex/PrivateSource/DelimiterSet.h"
#include "Olvex/PrivateSource/WholeTokenScans.h"
#include "Olvex/PrivateSource/XMLBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Olvex {

namespace StartTagScan {

// Internal linkage: each unit that reads tags has its own tables, reached
// without an indirection in a position-independent build.
constexpr DelimiterSet sOpeningTagNameDelimiters(">/ \t\n\r");
constexpr DelimiterSet sAttributeNameDelimiters("= \t\n\r");
constexpr DelimiterSet sDoubleQuotedValueDelimiters("\"&<");
constexpr DelimiterSet sSingleQuotedValueDelimiters("'&<");

// A start tag found whole: its name where it lies, its attributes in the
// spans given to the scan, its length up to and with its ">", and whether it
// ends with "/>".
struct Tag {
    char* name;
    std::size_t nameLength;
    std::size_t attributeCount;
    std::size_t length;
    bool empty;
};

// Scans the start tag at begin (its "<"), with at most AttributesReadAtOnce
// attributes, into attributes, and the values with references, decoded and
// terminated, into valueArea of areaSize bytes. False, with the spans of no
// use, for any tag that is not whole before end or that the states must read:
// a reference that ReferenceAtOnce does not know, values that outgrow the
// area, and every fault. Checked, a tag longer than maximumTokenSize is left
// too; strictly, a name beyond ASCII, a repeated name and attributes without
// whitespace between them. With normalizing set, a tag whose values may hold
// white space that normalization replaces is left to the states, which tell
// it from that of character references. The options come by reference, as
// the caller's members, read only where the scan needs them, as is the area.
template <bool checked, bool strict>
[[gnu::always_inline]] inline bool Scan(char* const begin, const char* const end, AttributeSpan* const attributes,
                                        const std::unique_ptr<char[]>& valueArea, const std::size_t areaSize,
                                        const std::size_t& maximumTokenSize, const bool& normalizing, Tag& tag)
{
    using WholeTokenScans::FindShortAttribute;
    using WholeTokenScans::FindStrictShortAttribute;
    using WholeTokenScans::ReferenceAtOnce;
    using WholeTokenScans::ShortAttribute;
    // Strictly, a name must be one of ASCII, found as it is checked.
    const auto findName = [&](const char* first, const DelimiterSet& delimiters) {
        return const_cast<char*>(strict ? XMLBuffer::AsciiNameEnd(first, end, delimiters)
                                        : delimiters.Find(first, end));
    };
    char* const name = begin + 1;
    char* p = findName(name, sOpeningTagNameDelimiters);
    if (p == end || p == name)
        return false;
    const auto nameLength = static_cast<std::size_t>(p - name);
    // A repeated attribute name is found among the spans of this tag: the
    // filter bit of each name (bit, of the latest), as the attribute name set
    // picks it, tells most new names from every earlier one. readable: the
    // bytes from the name on that may be read.
    std::uint64_t seenNames = 0;
    std::uint64_t bit = 0;
    const auto filterBit = [](const AttributeSpan& attribute, std::size_t readable) {
        return AttributeNameSet::FilterBit(
            AttributeNameSet::LeadingWord(attribute.name, attribute.nameLength, readable), attribute.nameLength);
    };
    const auto repeated = [&](std::size_t index) {
        const AttributeSpan& attribute = attributes[index];
        if (seenNames & bit)
            for (std::size_t i = 0; i < index; ++i)
                if (attributes[i].nameLength == attribute.nameLength
                    && std::memcmp(attributes[i].name, attribute.name, attribute.nameLength) == 0)
                    return true;
        seenNames |= bit;
        return false;
    };
    const auto skipWhitespace = [&p, end] {
        p = const_cast<char*>(XMLBuffer::WhitespaceEnd(p, end));
        return p < end;
    };
    std::size_t count = 0;
    char* values = valueArea.get();
    const char* const valuesEnd = values + areaSize - 5;
    for (;;) {
        if (p == end)
            return false;
        if (*p == '>' || *p == '/')
            break;
        char quote;
        // Where the value's scan goes on: its first stop when it was found.
        const char* valueScan;
        ShortAttribute shortAttribute;
        AttributeSpan* found;
        if (end - p >= 16
            && (strict ? FindStrictShortAttribute(p, shortAttribute) : FindShortAttribute(p, shortAttribute))) {
            if (count == AttributesReadAtOnce)
                return false;
            found = &attributes[count++];
            found->name = p + shortAttribute.nameStart;
            found->nameLength = shortAttribute.nameLength;
            quote = shortAttribute.quote;
            valueScan = p + shortAttribute.valueStop;
            // Strictly, whitespace must separate an attribute from the one
            // before it; the name lies within the sixteen bytes at p.
            if (strict) {
                if (count > 1 && !shortAttribute.nameStart)
                    return false;
                bit = AttributeNameSet::FilterBit(AttributeNameSet::ReadableLeadingWord(found->name, found->nameLength),
                                                  found->nameLength);
            }
            p += shortAttribute.valueStart;
        } else {
            const char* const afterValue = p;
            if (!skipWhitespace())
                return false;
            if (*p == '>' || *p == '/')
                break;
            if (count == AttributesReadAtOnce || (strict && count && p == afterValue))
                return false;
            found = &attributes[count++];
            found->name = p;
            p = findName(p, sAttributeNameDelimiters);
            found->nameLength = static_cast<std::size_t>(p - found->name);
            if (strict)
                bit = filterBit(*found, static_cast<std::size_t>(end - found->name));
            // Whitespace around "=" is rare: the test for it comes second.
            if (p == end || (*p != '=' && (!skipWhitespace() || *p != '=')))
                return false;
            ++p;
            const auto isQuote = [](char c) { return c == '"' || c == '\''; };
            if (p == end || (!isQuote(*p) && (!skipWhitespace() || !isQuote(*p))))
                return false;
            quote = *p++;
            valueScan = p;
        }
        AttributeSpan& attribute = *found;
        if (strict && repeated(count - 1))
            return false;
        attribute.value = p;
        const DelimiterSet& delimiters = quote == '"' ? sDoubleQuotedValueDelimiters : sSingleQuotedValueDelimiters;
        p = const_cast<char*>(valueScan < end && delimiters.Contains(*valueScan) ? valueScan
                                                                                 : delimiters.Find(valueScan, end));
        if (p != end && *p == '&') {
            attribute.valueOffset = static_cast<std::size_t>(values - valueArea.get());
            for (;;) {
                // Room is kept for a reference and the terminator; values
                // that outgrow the area leave the tag to the states.
                const std::ptrdiff_t run = p - attribute.value;
                if (run > valuesEnd - values)
                    return false;
                std::memcpy(values, attribute.value, static_cast<std::size_t>(run));
                values += run;
                if (p == end || *p != '&')
                    break;
                const std::size_t reference
                    = ReferenceAtOnce(p, static_cast<std::size_t>(end - p), values, maximumTokenSize);
                if (!reference)
                    return false;
                attribute.value = p + reference;
                p = const_cast<char*>(delimiters.Find(attribute.value, end));
            }
            attribute.value = nullptr;
            attribute.valueLength = static_cast<std::size_t>(values - valueArea.get()) - attribute.valueOffset;
            *values++ = '\0';
        } else {
            attribute.valueLength = static_cast<std::size_t>(p - attribute.value);
        }
        if (p == end || *p != quote)
            return false;
        ++p;
    }
    // No token is longer than the tag, and a value's text never longer than
    // the raw one.
    if (checked && static_cast<std::size_t>(p - begin) > maximumTokenSize)
        return false;
    const bool empty = *p == '/';
    if (empty && (p + 1 == end || p[1] != '>'))
        return false;
    // One look at the whole tag spares the usual tag a look at each value.
    if (normalizing && AttributeValueNormalizer::MayHoldWhitespace(name, static_cast<std::size_t>(p - name), end))
        return false;
    p += empty ? 2 : 1;
    tag.name = name;
    tag.nameLength = nameLength;
    tag.attributeCount = count;
    tag.length = static_cast<std::size_t>(p - begin);
    tag.empty = empty;
    return true;
}

} // namespace StartTagScan

} // namespace Olvex
