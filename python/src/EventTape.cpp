// The event tape and the collector that fills it from a pull reader.

#include "EventTape.h"

namespace OlvexPython {

void EventTape::Clear()
{
    arena.clear();
    entries.clear();
}

// Entries hold offsets into one arena string rather than views, so they stay valid when appending
// reallocates it. Example: with arena "ab", Add(ATTRIBUTE, "x", "yz") records first at offset 2
// length 1 and second at offset 3 length 2, leaving "abxyz".
void EventTape::Add(TapeOp op, std::string_view first, std::string_view second)
{
    TapeEntry entry{op, arena.size(), first.size(), 0, second.size()};
    arena.append(first);
    entry.secondOffset = arena.size();
    arena.append(second);
    entries.push_back(entry);
}

void EventTape::AddText(std::string_view text)
{
    // A text entry is the last thing in the arena, so the next run extends it.
    if (!entries.empty() && entries.back().op == TapeOp::TEXT) {
        // Text the reader delivers in several consecutive pieces thus becomes one entry.
        arena.append(text);
        entries.back().firstLength += text.size();
        return;
    }
    Add(TapeOp::TEXT, text);
}

TapeCollector::TapeCollector(Olvex::PullReader& pullReader, TapeMode tapeMode, std::string name)
    : reader(pullReader), mode(tapeMode), recordName(std::move(name)), depth(0), recordDepth(0)
{
}

// Namespace starts come before the element's START and its attributes, and AddEnd writes END_NS
// after END, so each mapping opens around the element it belongs to.
void TapeCollector::AddStart(EventTape& tape)
{
    std::size_t mappings = reader.GetPrefixMappingCount();
    for (std::size_t index = 0; index < mappings; ++index) {
        tape.Add(TapeOp::START_NS, reader.GetPrefixMappingPrefixView(index), reader.GetPrefixMappingUriView(index));
    }
    tape.Add(TapeOp::START, reader.GetNameView());
    std::size_t count = reader.GetAttributeCount();
    for (std::size_t index = 0; index < count; ++index)
        tape.Add(TapeOp::ATTRIBUTE, reader.GetAttributeNameView(index), reader.GetAttributeValueView(index));
}

void TapeCollector::AddEnd(EventTape& tape)
{
    tape.Add(TapeOp::END, reader.GetNameView());
    std::size_t mappings = reader.GetPrefixMappingCount();
    for (std::size_t index = 0; index < mappings; ++index) {
        tape.Add(TapeOp::END_NS, reader.GetPrefixMappingPrefixView(index));
    }
}

// Reads events until the budget is reached or the document ends. The budget is checked only after
// an element closes in EVENTS mode or a record closes in RECORDS mode, so each stretch ends on
// such a boundary and may run past byteBudget.
bool TapeCollector::Fill(EventTape& tape, std::size_t byteBudget)
{
    for (;;) {
        switch (reader.Next()) {
        case Olvex::PullEvent::START_ELEMENT:
            ++depth;
            if (mode == TapeMode::EVENTS) {
                AddStart(tape);
            } else if (mode == TapeMode::RECORDS) {
                // Only the outermost element named recordName starts a record: recordDepth stays
                // set inside it, so a nested element of the same name is copied as part of the
                // record.
                if (recordDepth == 0 && reader.GetNameView() == recordName)
                    recordDepth = depth;
                if (recordDepth != 0)
                    AddStart(tape);
            }
            break;
        case Olvex::PullEvent::END_ELEMENT:
            if (mode == TapeMode::EVENTS) {
                AddEnd(tape);
                --depth;
                if (tape.GetSize() >= byteBudget)
                    return true;
            } else if (mode == TapeMode::RECORDS && recordDepth != 0) {
                tape.Add(TapeOp::END, reader.GetNameView());
                // Example: with records named "item" under "root", the record opens at depth 2; a
                // nested "item" closes at depth 3, and only the outer one, at depth 2, clears
                // recordDepth and adds RECORD_END.
                if (depth-- == recordDepth) {
                    recordDepth = 0;
                    tape.Add(TapeOp::RECORD_END, {});
                    if (tape.GetSize() >= byteBudget)
                        return true;
                }
            } else {
                // Elements outside any record, and every element in other modes, only update
                // depth.
                --depth;
            }
            break;
        case Olvex::PullEvent::CHARACTERS:
            // In EVENTS mode text outside the document element, at depth 0, is dropped; in RECORDS
            // mode only text within a record is kept.
            if ((mode == TapeMode::EVENTS && depth != 0) || (mode == TapeMode::RECORDS && recordDepth != 0))
                tape.AddText(reader.GetTextView());
            break;
        case Olvex::PullEvent::COMMENT:
            if (mode == TapeMode::EVENTS)
                tape.Add(TapeOp::COMMENT, reader.GetTextView());
            break;
        case Olvex::PullEvent::PROCESSING_INSTRUCTION:
            if (mode == TapeMode::EVENTS)
                tape.Add(TapeOp::PI, reader.GetNameView(), reader.GetTextView());
            break;
        // ElementTree's shapes have no node for a reference the reader passes
        // over: the element keeps the text around it, and iterparse tells of
        // the reference when asked.
        case Olvex::PullEvent::SKIPPED_ENTITY:
            if (mode == TapeMode::EVENTS)
                tape.Add(TapeOp::SKIPPED, reader.GetNameView());
            break;
        // Document type declarations add nothing to the tape.
        case Olvex::PullEvent::DOCUMENT_TYPE:
            break;
        case Olvex::PullEvent::END_OF_DOCUMENT:
            // The last stretch may still be on the tape when this returns false.
            return false;
        }
    }
}

} // namespace OlvexPython
