#pragma once

#include "Olvex/Location.h"
#include "Olvex/PrivateSource/EventSink.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PullReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Olvex {

// The events that the parser gives the pull reader between two of its stops:
// up to 16 tokens that lie whole in its buffer, read in one go, or the few
// events that one grammar position of its states gives. A token read whole
// is recorded where it lies, with lengths; what the parser keeps elsewhere
// and would overwrite as it reads on (a gathered value or text, an end
// tag's name in its stack of open elements), and every string of its states
// (read over chunks, resolved with namespaces, from an entity's text), is
// copied here, NUL-terminated. A string in the buffer is NUL-terminated only
// once a caller asks for C strings (Terminated), by overwriting the
// delimiter after it: a caller who reads views only has nothing written into
// the buffer.
class TokenRecords {
public:
    using Span = PullReader::StringSpan;
    using Pair = PullReader::StringPair;

    struct Record {
        Record(PullEvent event, std::size_t firstAttribute, std::size_t firstMapping, unsigned long long position)
            : firstAttribute(firstAttribute), firstMapping(firstMapping), position(position), event(event)
        {
        }

        Span name{"", 0};
        Span text{"", 0};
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

    // A token read whole by the parser, recorded where it lies. The mark is
    // where the token starts.
    void AddStart(TextSpan name, const HeldMark& mark) { Add(PullEvent::START_ELEMENT, mark).name = ToSpan(name); }
    void AddAttribute(TextSpan name, TextSpan value)
    {
        attributes.push_back(Pair{ToSpan(name), ToSpan(value)});
        ++records.back().attributeCount;
    }
    // The name lies in the stack of open elements, where a start tag read
    // ahead would overwrite it.
    void AddEnd(TextSpan name, const HeldMark& mark)
    {
        // An empty element's end has the name its start has in the buffer.
        const bool empty
            = !records.empty() && records.back().event == PullEvent::START_ELEMENT && records.back().position == mark.position;
        const Span kept = empty ? records.back().name : Copy(name);
        Add(PullEvent::END_ELEMENT, mark).name = kept;
    }
    void AddText(TextSpan text, const HeldMark& mark) { Add(PullEvent::CHARACTERS, mark).text = ToSpan(text); }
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
    // A string of a record, NUL-terminated: in the buffer, over the
    // delimiter that the parser read past, until Restore; copied where that
    // is a line end, which the location of a later record counts. The first
    // string asked for so has the parser terminate the strings it records
    // from then on (Kept).
    const char* Terminated(const Span& span)
    {
        char* const end = const_cast<char*>(span.data) + span.length;
        if (*end == '\0')
            return span.data;
        terminating = true;
        if (*end == '\n' || *end == '\r')
            return copies.Copy(span.data, span.length);
        terminators.push_back(Terminator{end, *end});
        *end = '\0';
        return span.data;
    }
    // A string of a token read whole, where it lies in the buffer. Once
    // terminated strings are asked for, it is terminated there when the
    // delimiter after it lies in the token (a NUL counts as the character
    // it replaces), and copied when that is the "<" the parser reads next
    // or a line end that locations count.
    TextSpan Kept(char* data, std::size_t length)
    {
        if (terminating) {
            char* const end = data + length;
            if (*end == '<' || *end == '\n' || *end == '\r')
                return TextSpan{copies.Copy(data, length), length};
            *end = '\0';
        }
        return TextSpan{data, length};
    }
    // A string that the parser gathered in its own area, which a token read
    // ahead may overwrite.
    TextSpan Gathered(TextSpan text)
    {
        return TextSpan{copies.Copy(text.data, text.length), text.length};
    }
    // Whether the parser reads on to the next token before it stops: the
    // events of tokens read in one go cost the caller less than a trip into
    // the parser each, and the NULs written for C strings are long stored
    // when the caller reads them (a load that meets a store still under way
    // stalls).
    bool ReadsAhead() const { return records.size() < sTokensAhead; }

    // Puts back the bytes that terminated strings in place.
    void Restore()
    {
        if (terminators.empty())
            return;
        for (std::size_t i = terminators.size(); i-- > 0;)
            *terminators[i].at = terminators[i].byte;
        terminators.clear();
    }
    // A copy that stays until Clear.
    Span Copy(TextSpan text) { return Span{copies.Copy(text.data, text.length), text.length}; }
    Span Copy(Span text) { return Copy(TextSpan{text.data, text.length}); }
    // A text the parser gathered over chunks, taken by swapping strings with
    // it rather than copied, unless a record holds the one taken before.
    Span Take(std::string& gathered)
    {
        if (takenHeld)
            return Copy(TextSpan{gathered.data(), gathered.size()});
        taken.swap(gathered);
        gathered.clear();
        takenHeld = true;
        return Span{taken.c_str(), taken.size()};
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
        copies.Clear();
        takenHeld = false;
    }

    std::vector<Record> records;
    std::vector<Pair> attributes;
    std::vector<Pair> mappings;
    std::vector<Location> locations;

private:
    static constexpr std::size_t sTokensAhead = 16;

    static Span ToSpan(TextSpan text) { return Span{text.data, text.length}; }

    struct Terminator {
        char* at;
        char byte;
    };


    std::vector<Terminator> terminators;
    bool terminating = false;
    // Copies NUL-terminated, in blocks kept for the next records, so that a
    // long text is not given fresh memory each time.
    class CopyArena {
    public:
        const char* Copy(const char* data, std::size_t length);
        void Clear()
        {
            block = 0;
            used = 0;
        }

    private:
        static constexpr std::size_t sBlockSize = 64 * 1024;

        struct Block {
            std::unique_ptr<char[]> bytes;
            std::size_t size;
        };

        std::vector<Block> blocks;
        // The block being filled, and how much of it is.
        std::size_t block = 0;
        std::size_t used = 0;
    };

    CopyArena copies;
    std::string taken;
    bool takenHeld = false;
};

} // namespace Olvex
