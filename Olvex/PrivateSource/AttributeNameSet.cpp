#include "Olvex/PrivateSource/AttributeNameSet.h"

#include <cstring>

namespace Olvex {

namespace {

std::uint64_t Hash(const char* name, std::size_t length)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(name[i])) * 1099511628211ULL;
    return hash;
}

} // namespace

AttributeNameSet::AttributeNameSet() = default;

// Only the slots that were used are freed, so that one huge tag does not
// make every later tag pay for its table.
void AttributeNameSet::Clear()
{
    if (!slots.empty())
        for (const Entry& entry : entries)
            slots[entry.slot] = 0;
    names.clear();
    entries.clear();
}

// A tag of a few attributes, the usual kind, is compared directly and needs
// no hashes; they are worked out when a table is first built.
bool AttributeNameSet::Insert(const char* name, std::size_t length)
{
    if (slots.empty() && entries.size() < DirectComparisons) {
        if (AmongEntries(name, length))
            return false;
        entries.push_back({names.size(), length, 0, 0});
        names.append(name, length);
        return true;
    }
    const std::uint64_t hash = Hash(name, length);
    if (slots.empty() || (entries.size() + 1) * 2 > slots.size())
        GrowTable();
    if (Find(name, length, hash))
        return false;
    entries.push_back({names.size(), length, hash, 0});
    names.append(name, length);
    PlaceInTable(entries.size() - 1);
    return true;
}

bool AttributeNameSet::Contains(const char* name, std::size_t length) const
{
    return slots.empty() ? AmongEntries(name, length) : Find(name, length, Hash(name, length));
}

bool AttributeNameSet::AmongEntries(const char* name, std::size_t length) const
{
    for (const Entry& entry : entries)
        if (Equals(entry, name, length))
            return true;
    return false;
}

bool AttributeNameSet::Find(const char* name, std::size_t length, std::uint64_t hash) const
{
    for (std::size_t slot = hash & (slots.size() - 1); slots[slot]; slot = (slot + 1) & (slots.size() - 1)) {
        const Entry& entry = entries[slots[slot] - 1];
        if (entry.hash == hash && Equals(entry, name, length))
            return true;
    }
    return false;
}

void AttributeNameSet::PlaceInTable(std::size_t index)
{
    std::size_t slot = entries[index].hash & (slots.size() - 1);
    while (slots[slot])
        slot = (slot + 1) & (slots.size() - 1);
    slots[slot] = static_cast<std::uint32_t>(index + 1);
    entries[index].slot = slot;
}

void AttributeNameSet::GrowTable()
{
    if (slots.empty())
        for (Entry& entry : entries)
            entry.hash = Hash(names.data() + entry.offset, entry.length);
    std::size_t size = slots.empty() ? 32 : slots.size() * 2;
    while (size < (entries.size() + 1) * 2)
        size *= 2;
    slots.assign(size, 0);
    for (std::size_t i = 0; i < entries.size(); ++i)
        PlaceInTable(i);
}

} // namespace Olvex
