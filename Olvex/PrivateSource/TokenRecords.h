#pragma once

#include "Olvex/Location.h"
#include "Olvex/PrivateSource/EventSink.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PullReader.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Olvex {

// The events that the parser gives the pull reader between two of its stops:
// most often one token, at most the few that one grammar position gives (an
// empty element's start and end, a run of text and the tag after it). A
// token the parser read whole in its buffer is recorded where it lies, each
// string NUL-terminated there by overwriting the delimiter after it, which
// Restore puts back before the parser reads on; every other string (read by
// the states, resolved with namespaces, from an entity's text) is copied
// here. So every string a record holds is NUL-terminated.
class TokenRecords {
public:
    struct Record {
        Record(PullEvent event, std::size_t firstAttribute, std::size_t firstMapping, unsigned long long position)
            : firstAttribute(firstAttribute), firstMapping(firstMapping), position(position), event(event)
        {
        }

        TextSpan name{"", 0};
        TextSpan text{"", 0};
        std::size_t firstAttribute;
        std::size_t firstMapping;
        std::uint32_t attributeCount = 0;
        std::uint32_t mappingCount = 0;
        // Where the event starts, located when asked for or before the parser
        // reads on or goes: locating every event as it comes costs more than
        // the event. Once located, locations[located - 1] holds it.
        unsigned long long position;
        std::uint32_t located = 0;
        PullEvent event;
    };
    struct Pair {
        TextSpan name;
        TextSpan value;
    };

    // A token read whole by the parser, recorded where it lies: each string
    // NUL-terminated already, or in the buffer and given through InPlace.
    // The mark is where the token starts.
    void AddStart(TextSpan name, const HeldMark& mark) { Add(PullEvent::START_ELEMENT, mark).name = name; }
    void AddAttribute(TextSpan name, TextSpan value)
    {
        attributes.push_back(Pair{name, value});
        ++records.back().attributeCount;
    }
    void AddEnd(TextSpan name, const HeldMark& mark) { Add(PullEvent::END_ELEMENT, mark).name = name; }
    void AddText(TextSpan text, const HeldMark& mark) { Add(PullEvent::CHARACTERS, mark).text = text; }
    // A mark already resolved may lie before the text the buffer keeps.
    Record& Add(PullEvent event, const HeldMark& mark)
    {
        Record& record = records.emplace_back(event, attributes.size(), mappings.size(), mark.position);
        if (mark.IsResolved()) {
            locations.push_back(mark.location);
            record.located = static_cast<std::uint32_t>(locations.size());
        }
        return record;
    }
    // A string in the buffer, terminated there, over the delimiter that the
    // parser read past, until Restore.
    TextSpan InPlace(char* data, std::size_t length)
    {
        terminators.push_back(Terminator{data + length, data[length]});
        data[length] = '\0';
        return TextSpan{data, length};
    }

    // Puts back the bytes that terminated strings in place.
    void Restore()
    {
        for (std::size_t i = terminators.size(); i-- > 0;)
            *terminators[i].at = terminators[i].byte;
        terminators.clear();
    }
    // A copy that stays until Clear.
    TextSpan Copy(TextSpan text)
    {
        const std::string& copy = copies.emplace_back(text.data, text.length);
        return TextSpan{copy.c_str(), copy.size()};
    }
    // Copies every string of the records, so that they outlive the parser's
    // buffer.
    void CopyAll();
    // Forgets every record but the last, which keeps its attributes,
    // declarations, location and copies.
    void KeepLast();
    void Clear()
    {
        records.clear();
        attributes.clear();
        mappings.clear();
        locations.clear();
        if (!copies.empty())
            copies.clear();
    }

    std::vector<Record> records;
    std::vector<Pair> attributes;
    std::vector<Pair> mappings;
    std::vector<Location> locations;

private:
    struct Terminator {
        char* at;
        char byte;
    };

    std::vector<Terminator> terminators;
    std::deque<std::string> copies;
};

} // namespace Olvex
