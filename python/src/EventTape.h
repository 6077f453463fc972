#pragma once

// The events of a stretch of a document, read without the interpreter: a
// pull reader's events copied into one arena of bytes and a list of entries,
// so that the whole stretch is read with the GIL released and only turned
// into Python objects afterwards, in one pass with the GIL held.

#include "Olvex/PullReader.h"
#include "Qel/QelBase.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace OlvexPython {

enum class TapeOp : unsigned char {
    START,       // first: the element's name; its ATTRIBUTEs follow
    ATTRIBUTE,   // first: the name, second: the value
    TEXT,        // first: character data, consecutive runs joined
    END,         // first: the element's name
    COMMENT,     // first: the comment's text
    PI,          // first: the target, second: the data
    START_NS,    // first: the prefix, second: the namespace name
    END_NS,      // first: the prefix
    SKIPPED,     // first: the name of an entity the reader passed over
    RECORD_END,  // a record is complete: what came since the last one
};

struct TapeEntry {
    TapeOp op;
    std::size_t firstOffset, firstLength;
    std::size_t secondOffset, secondLength;
};

class EventTape {
public:
    void Clear();
    bool Empty() const { return entries.empty(); }
    std::size_t GetSize() const { return arena.size(); }
    // The bytes every entry's offsets count into.
    const std::string& GetBytes() const { return arena; }
    const std::vector<TapeEntry>& GetEntries() const { return entries; }
    std::string_view First(const TapeEntry& entry) const { return {arena.data() + entry.firstOffset, entry.firstLength}; }
    std::string_view Second(const TapeEntry& entry) const { return {arena.data() + entry.secondOffset, entry.secondLength}; }

    void Add(TapeOp op, std::string_view first, std::string_view second = {});
    // Character data: joined to the entry before when that is text too, so a
    // run split by a CDATA section or a chunk's end is one entry.
    void AddText(std::string_view text);

private:
    std::string arena;
    std::vector<TapeEntry> entries;
};

// What the collector keeps of a document's events.
enum class TapeMode {
    RECORDS,   // the elements named as asked and their content, with RECORD_END after each
    EVENTS,    // every event of the document element, comments and processing instructions around it
    NOTHING,   // none: the document is only checked
};

// Runs a pull reader forward and writes its events to a tape. Called with
// the GIL released; a source that needs the interpreter takes the GIL for
// its reads alone.
class TapeCollector {
public:
    TapeCollector(Olvex::PullReader& reader, TapeMode mode, std::string recordName);
    // Reads until the tape holds about byteBudget bytes (in RECORDS mode, at
    // the end of a record) or the document ends.
    // \return False once the document has ended.
    bool Fill(EventTape& tape, std::size_t byteBudget);

private:
    void AddStart(EventTape& tape);
    void AddEnd(EventTape& tape);

    Olvex::PullReader& reader;
    TapeMode mode;
    std::string recordName;
    unsigned long depth;
    // The depth of the record being copied; 0 between records.
    unsigned long recordDepth;
};

} // namespace OlvexPython
