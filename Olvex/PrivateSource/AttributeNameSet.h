#pragma once

#include "Olvex/PrivateSource/KeyedHash.h"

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
//
// A name of at most 16 bytes is held as one word, zero-padded, or two
// overlapping words that cover it, which with its length identify it
// exactly: comparing one is three integer comparisons, and it is never copied. Longer names are also copied, to be
// compared byte by byte when their words agree. Among the names compared
// directly, one bit of 64 per name, picked by its words, tells most new names
// from every earlier one without a comparison. The table's hash is keyed, so
// that a tag's names cannot be chosen to fall on one probe sequence.
class AttributeNameSet {
public:
    AttributeNameSet();

    void Clear()
    {
        if (hashed)
            ClearTable();
        seen = 0;
        directCount = 0;
        longNames.clear();
    }

    // Adds the name; false when it is already there. readable: the bytes
    // from name on that may be read (at least length), which lets a short
    // name be read as one word.
    bool Insert(const char* name, std::size_t length, std::size_t readable)
    {
        const Entry entry = MakeEntry(name, length, readable);
        if (!hashed && directCount < DirectComparisons) {
            const std::uint64_t bit = Bit(entry);
            if ((seen & bit) && AmongEntries(entry, name))
                return false;
            seen |= bit;
            entries[directCount++] = WithCopy(entry, name);
            return true;
        }
        return InsertInTable(entry, name);
    }

    // The name's first eight bytes at most, zero-padded, read as one word
    // where readable (at least length) allows.
    static std::uint64_t LeadingWord(const char* name, std::size_t length, std::size_t readable)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (readable >= 8 && length <= 8)
            return length ? Load(name, 8) & ~std::uint64_t{0} >> (64 - 8 * length) : 0;
#endif
        return Load(name, length < 8 ? length : 8);
    }

    // As LeadingWord, for a name of at least one byte with at least eight
    // readable: one masked load.
    static std::uint64_t ReadableLeadingWord(const char* name, std::size_t length)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const std::size_t kept = length < 8 ? length : 8;
        return Load(name, 8) & ~std::uint64_t{0} >> (64 - 8 * kept);
#else
        return LeadingWord(name, length, 8);
#endif
    }

    // One bit of 64 for a name, picked by a word of it and its length: names
    // with different bits differ.
    static std::uint64_t FilterBit(std::uint64_t word, std::size_t length)
    {
        return std::uint64_t{1} << ((word ^ length) * 0x9E3779B97F4A7C15ULL >> 58);
    }

    // The entries of the table compared so far, which tests hold to a bound
    // per name.
    std::size_t ComparedEntries() const { return comparedEntries; }

    bool Contains(const char* name, std::size_t length) const
    {
        const Entry entry = MakeEntry(name, length, length);
        if (hashed)
            return FindInTable(entry, name);
        return (seen & Bit(entry)) && AmongEntries(entry, name);
    }

private:
    struct Entry {
        std::uint64_t first;
        std::uint64_t last;
        std::size_t length;
        // Where a long name's copy starts in longNames.
        std::size_t offset;
    };

    static constexpr std::size_t DirectComparisons = 24;
    static constexpr std::size_t ShortName = 16;

    static std::uint64_t Load(const char* p, std::size_t size)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, p, size);
        return word;
    }

    static Entry MakeEntry(const char* name, std::size_t length, std::size_t readable)
    {
        Entry entry{LeadingWord(name, length, readable), 0, length, 0};
        if (length > 8)
            entry.last = Load(name + length - 8, 8);
        return entry;
    }

    static std::uint64_t Bit(const Entry& entry) { return FilterBit(entry.first ^ entry.last, entry.length); }

    bool Equals(const Entry& held, const Entry& entry, const char* name) const
    {
        return held.first == entry.first && held.last == entry.last && held.length == entry.length
            && (entry.length <= ShortName || std::memcmp(longNames.data() + held.offset, name, entry.length) == 0);
    }

    bool AmongEntries(const Entry& entry, const char* name) const
    {
        for (std::size_t i = 0; i < directCount; ++i)
            if (Equals(entries[i], entry, name))
                return true;
        return false;
    }

    // A long name is copied, for comparisons byte by byte.
    Entry WithCopy(Entry entry, const char* name)
    {
        if (entry.length > ShortName) {
            entry.offset = longNames.size();
            longNames.append(name, entry.length);
        }
        return entry;
    }

    // name: the name's bytes, needed for a long one.
    std::uint64_t Hash(const Entry& entry, const char* name) const;
    void ClearTable();
    bool InsertInTable(const Entry& entry, const char* name);
    bool FindInTable(const Entry& entry, const char* name) const;
    void StartTable();
    void PlaceAll(std::size_t size);
    void PlaceInTable(std::size_t index);

    // Whether the names of this tag are in the table.
    bool hashed;
    // The bits of the names compared directly.
    std::uint64_t seen;
    // The names compared directly are the first directCount entries, in
    // slots kept from tag to tag; with a table, all of them.
    std::size_t directCount;
    std::vector<Entry> entries;
    std::string longNames;
    // One more than an index into entries, or 0 for a free slot.
    std::vector<std::uint32_t> slots;
    // The hash and the slot of each entry, while there is a table.
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> entrySlots;
    KeyedHash keyedHash;
    mutable std::size_t comparedEntries;
};

} // namespace Olvex
