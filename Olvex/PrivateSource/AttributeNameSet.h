#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Olvex {

// The attribute names of one start tag, for finding a repeated name in time
// and memory linear in the tag's length: the first few are compared directly,
// beyond that they go into an open-addressing hash table. The storage is kept
// from tag to tag.
class AttributeNameSet {
public:
    AttributeNameSet();

    void Clear();
    // Adds the name; false when it is already there.
    bool Insert(const char* name, std::size_t length);
    bool Contains(const char* name, std::size_t length) const;

private:
    struct Entry {
        std::size_t offset;
        std::size_t length;
        std::uint64_t hash;
        std::size_t slot;
    };

    static constexpr std::size_t DirectComparisons = 8;

    bool Equals(const Entry& entry, const char* name, std::size_t length) const
    {
        return entry.length == length && std::memcmp(names.data() + entry.offset, name, length) == 0;
    }
    // Compared one by one, without hashes.
    bool AmongEntries(const char* name, std::size_t length) const;
    bool Find(const char* name, std::size_t length, std::uint64_t hash) const;
    void PlaceInTable(std::size_t index);
    void GrowTable();

    std::string names;
    std::vector<Entry> entries;
    // One more than an index into entries, or 0 for a free slot.
    std::vector<std::uint32_t> slots;
};

} // namespace Olvex
