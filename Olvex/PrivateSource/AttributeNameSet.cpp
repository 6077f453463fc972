#include "Olvex/PrivateSource/AttributeNameSet.h"

namespace Olvex {

AttributeNameSet::AttributeNameSet()
    : hashed(false), seen(0), directCount(0), entries(DirectComparisons), comparedEntries(0)
{
}

// A short name is hashed by the words that identify it, which is all that
// is kept of it; a long name over all of its bytes, so that names that
// share their first and last eight bytes still spread over the table.
std::uint64_t AttributeNameSet::Hash(const Entry& entry, const char* name) const
{
    if (entry.length <= ShortName) {
        const std::uint64_t words[3] = {entry.first, entry.last, entry.length};
        char bytes[sizeof words];
        std::memcpy(bytes, words, sizeof words);
        return keyedHash(bytes, sizeof bytes);
    }
    return keyedHash(name, entry.length);
}

// Only the slots that were used are freed, so that one huge tag does not
// make every later tag pay for its table.
void AttributeNameSet::ClearTable()
{
    for (const std::uint32_t slot : entrySlots)
        slots[slot] = 0;
    hashes.clear();
    entrySlots.clear();
    entries.resize(DirectComparisons);
    hashed = false;
}

bool AttributeNameSet::InsertInTable(const Entry& entry, const char* name)
{
    if (!hashed)
        StartTable();
    else if ((entries.size() + 1) * 2 > slots.size())
        PlaceAll(slots.size() * 2);
    const std::uint64_t hash = Hash(entry, name);
    for (std::size_t slot = hash & (slots.size() - 1); slots[slot]; slot = (slot + 1) & (slots.size() - 1)) {
        ++comparedEntries;
        const std::size_t index = slots[slot] - 1;
        if (hashes[index] == hash && Equals(entries[index], entry, name))
            return false;
    }
    entries.push_back(WithCopy(entry, name));
    hashes.push_back(hash);
    entrySlots.push_back(0);
    PlaceInTable(entries.size() - 1);
    return true;
}

bool AttributeNameSet::FindInTable(const Entry& entry, const char* name) const
{
    const std::uint64_t hash = Hash(entry, name);
    for (std::size_t slot = hash & (slots.size() - 1); slots[slot]; slot = (slot + 1) & (slots.size() - 1)) {
        ++comparedEntries;
        const std::size_t index = slots[slot] - 1;
        if (hashes[index] == hash && Equals(entries[index], entry, name))
            return true;
    }
    return false;
}

void AttributeNameSet::PlaceInTable(std::size_t index)
{
    std::size_t slot = hashes[index] & (slots.size() - 1);
    while (slots[slot])
        slot = (slot + 1) & (slots.size() - 1);
    slots[slot] = static_cast<std::uint32_t>(index + 1);
    entrySlots[index] = static_cast<std::uint32_t>(slot);
}

// The table takes over the entries compared directly so far; their hashes
// are worked out then, a long name's from its copy. The slots of an earlier
// tag's table are all free again and serve as they are when large enough.
void AttributeNameSet::StartTable()
{
    entries.resize(directCount);
    hashes.clear();
    for (const Entry& entry : entries)
        hashes.push_back(Hash(entry, longNames.data() + entry.offset));
    entrySlots.assign(entries.size(), 0);
    hashed = true;
    std::size_t size = slots.empty() ? 32 : slots.size();
    while (size < (entries.size() + 1) * 2)
        size *= 2;
    if (size == slots.size()) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            PlaceInTable(i);
    } else {
        PlaceAll(size);
    }
}

void AttributeNameSet::PlaceAll(std::size_t size)
{
    slots.assign(size, 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
        PlaceInTable(i);
}

} // namespace Olvex
