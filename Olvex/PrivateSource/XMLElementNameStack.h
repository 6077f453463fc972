#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace Olvex {

// Names of the open elements, innermost last, one after another in one
// block of memory, each NUL-terminated. The block and the list of starts are
// kept as they grow, so nesting costs no allocation once a depth and a length
// of names have been reached.
class XMLElementNameStack {
public:
    XMLElementNameStack();

    void Push(const char* name, std::size_t length)
    {
        if (depth == starts.size())
            starts.push_back(0);
        if (capacity - used <= length)
            Grow(length + 1);
        std::memcpy(names.get() + used, name, length);
        names[used + length] = '\0';
        starts[depth++] = used;
        used += length + 1;
    }

    void Pop() { used = starts[--depth]; }

    // The innermost open element's name; there must be one.
    const char* Innermost() const { return names.get() + starts[depth - 1]; }
    std::size_t InnermostLength() const { return used - starts[depth - 1] - 1; }

    // The bytes of the block and the list of starts.
    std::size_t HeldBytes() const { return capacity + starts.capacity() * sizeof(std::size_t); }

    std::size_t depth;

private:
    void Grow(std::size_t needed);

    std::unique_ptr<char[]> names;
    std::size_t capacity;
    std::size_t used;
    std::vector<std::size_t> starts;
};

} // namespace Olvex
