// The records of the events between two stops of the parser, for the pull
// reader: what outlives the parser's buffer (CopyAll) and what stays of the
// records when a start tag waits for the rest of its attributes (KeepLast).
#include "Olvex/PrivateSource/TokenRecords.h"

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
