// The event tape and the collector that fills it from a pull reader.

#include "EventTape.h"

namespace OlvexPython {

void EventTape::Clear()
{
    arena.clear();
    entries.clear();
}

void EventTape::Add(TapeOp op, const char* first, std::size_t firstLength, const char* second,
                    std::size_t secondLength)
{
    TapeEntry entry{op, arena.size(), firstLength, 0, secondLength};
    arena.append(first, firstLength);
    entry.secondOffset = arena.size();
    if (secondLength != 0)
        arena.append(second, secondLength);
    entries.push_back(entry);
}

void EventTape::AddText(const char* text, std::size_t length)
{
    // A text entry is the last thing in the arena, so the next run extends it.
    if (!entries.empty() && entries.back().op == TapeOp::TEXT) {
        arena.append(text, length);
        entries.back().firstLength += length;
        return;
    }
    Add(TapeOp::TEXT, text, length);
}

TapeCollector::TapeCollector(Olvex::PullReader& pullReader, TapeMode tapeMode, std::string name)
    : reader(pullReader), mode(tapeMode), recordName(std::move(name)), depth(0), recordDepth(0)
{
}

void TapeCollector::AddStart(EventTape& tape)
{
    std::size_t mappings = reader.GetPrefixMappingCount();
    for (std::size_t index = 0; index < mappings; ++index) {
        const char* prefix = reader.GetPrefixMappingPrefix(index);
        const char* uri = reader.GetPrefixMappingUri(index);
        tape.Add(TapeOp::START_NS, prefix, std::char_traits<char>::length(prefix), uri,
                 std::char_traits<char>::length(uri));
    }
    tape.Add(TapeOp::START, reader.GetName(), reader.GetNameLength());
    std::size_t count = reader.GetAttributeCount();
    for (std::size_t index = 0; index < count; ++index)
        tape.Add(TapeOp::ATTRIBUTE, reader.GetAttributeName(index), reader.GetAttributeNameLength(index),
                 reader.GetAttributeValue(index), reader.GetAttributeValueLength(index));
}

void TapeCollector::AddEnd(EventTape& tape)
{
    tape.Add(TapeOp::END, reader.GetName(), reader.GetNameLength());
    std::size_t mappings = reader.GetPrefixMappingCount();
    for (std::size_t index = 0; index < mappings; ++index) {
        const char* prefix = reader.GetPrefixMappingPrefix(index);
        tape.Add(TapeOp::END_NS, prefix, std::char_traits<char>::length(prefix));
    }
}

bool TapeCollector::Fill(EventTape& tape, std::size_t byteBudget)
{
    for (;;) {
        switch (reader.Next()) {
        case Olvex::PullEvent::START_ELEMENT:
            ++depth;
            if (mode == TapeMode::EVENTS) {
                AddStart(tape);
            } else if (mode == TapeMode::RECORDS) {
                if (recordDepth == 0 && recordName.compare(0, std::string::npos, reader.GetName(),
                                                           reader.GetNameLength()) == 0)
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
                tape.Add(TapeOp::END, reader.GetName(), reader.GetNameLength());
                if (depth-- == recordDepth) {
                    recordDepth = 0;
                    tape.Add(TapeOp::RECORD_END, "", 0);
                    if (tape.GetSize() >= byteBudget)
                        return true;
                }
            } else {
                --depth;
            }
            break;
        case Olvex::PullEvent::CHARACTERS:
            if ((mode == TapeMode::EVENTS && depth != 0) || (mode == TapeMode::RECORDS && recordDepth != 0))
                tape.AddText(reader.GetText(), reader.GetTextLength());
            break;
        case Olvex::PullEvent::COMMENT:
            if (mode == TapeMode::EVENTS)
                tape.Add(TapeOp::COMMENT, reader.GetText(), reader.GetTextLength());
            break;
        case Olvex::PullEvent::PROCESSING_INSTRUCTION:
            if (mode == TapeMode::EVENTS)
                tape.Add(TapeOp::PI, reader.GetName(), reader.GetNameLength(), reader.GetText(),
                         reader.GetTextLength());
            break;
        // ElementTree's shapes have no node for a reference the reader passes
        // over: the element keeps the text around it, and iterparse tells of
        // the reference when asked.
        case Olvex::PullEvent::SKIPPED_ENTITY:
            if (mode == TapeMode::EVENTS)
                tape.Add(TapeOp::SKIPPED, reader.GetName(), reader.GetNameLength());
            break;
        case Olvex::PullEvent::DOCUMENT_TYPE:
            break;
        case Olvex::PullEvent::END_OF_DOCUMENT:
            return false;
        }
    }
}

} // namespace OlvexPython
