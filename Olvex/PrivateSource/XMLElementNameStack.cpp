#include "Olvex/PrivateSource/XMLElementNameStack.h"

#include <cstring>

namespace Olvex {

XMLElementNameStack::XMLElementNameStack() : depth(0), names(8) { }

void XMLElementNameStack::Push(const char* name, std::size_t length)
{
    if (depth == names.size())
        names.emplace_back(name, length);
    else if (names[depth].size() != length || std::memcmp(names[depth].data(), name, length) != 0)
        names[depth].assign(name, length);
    ++depth;
}

} // namespace Olvex
