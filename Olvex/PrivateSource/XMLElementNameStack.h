#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Olvex {

// Names of the open elements, innermost last. Slots above the depth are kept
// for reuse, so nesting costs no allocation once a depth has been reached and
// a sibling with the same name costs no copy.
class XMLElementNameStack {
public:
    XMLElementNameStack();

    void Push(const char* name, std::size_t length);

    std::size_t depth;
    std::vector<std::string> names;
};

} // namespace Olvex
