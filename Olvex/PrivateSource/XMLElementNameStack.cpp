#include "Olvex/PrivateSource/XMLElementNameStack.h"

namespace Olvex {

XMLElementNameStack::XMLElementNameStack() : depth(0), names(8) {}

void XMLElementNameStack::Push(const std::string& name)
{
    if (depth == names.size())
        names.push_back(name);
    else if (names[depth] != name)
        names[depth] = name;
    ++depth;
}

} // namespace Olvex
