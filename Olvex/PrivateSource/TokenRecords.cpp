// The records of the events between two stops of the parser, for the pull
// reader: what outlives the parser's buffer (CopyAll) and what stays of the
// records when a start tag waits for the rest of its attributes (KeepLast).
#include "Olvex/PrivateSource/TokenRecords.h"

#include <algorithm>
#include <cstring>

namespace Olvex {

void TokenRecords::CopyAll()
{
    Restore();
    for (Record& record : records) {
        record.name = Copy(record.name);
        record.text = Copy(record.text);
    }
    for (std::vector<Pair>* pairs : {&attributes, &mappings}) {
        for (Pair& pair : *pairs) {
            pair.name = Copy(pair.name);
            pair.value = Copy(pair.value);
        }
    }
}

const char* TokenRecords::CopyArena::Copy(const char* data, std::size_t length)
{
    const std::size_t needed = length + 1;
    while (block < blocks.size() && used + needed > blocks[block].size) {
        ++block;
        used = 0;
    }
    if (block == blocks.size()) {
        const std::size_t size = std::max(needed, sBlockSize);
        blocks.push_back(Block{std::unique_ptr<char[]>(new char[size]), size});
    }
    char* const out = blocks[block].bytes.get() + used;
    std::memcpy(out, data, length);
    out[length] = '\0';
    used += needed;
    return out;
}

void TokenRecords::KeepLast()
{
    Record last = records.back();
    const auto dropFront = [](std::vector<Pair>& pairs, std::size_t first) {
        pairs.erase(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(first));
    };
    dropFront(attributes, last.firstAttribute);
    dropFront(mappings, last.firstMapping);
    last.firstAttribute = 0;
    last.firstMapping = 0;
    if (last.located) {
        const Location located = locations[last.located - 1];
        locations.clear();
        locations.push_back(located);
        last.located = 1;
    } else {
        locations.clear();
    }
    records.clear();
    records.push_back(last);
}

} // namespace Olvex
