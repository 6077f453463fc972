/*
 * The block of names starts at 256 bytes and the list of starts at eight entries.
 */
#include "Olvex/PrivateSource/XMLElementNameStack.h"

namespace Olvex {

XMLElementNameStack::XMLElementNameStack() : depth(0), names(new char[256]), capacity(256), used(0), starts(8) { }

void XMLElementNameStack::Grow(std::size_t needed)
{
    // Doubles until needed fits after used, copying only the used bytes.
    std::size_t grown = capacity * 2;
    while (grown - used < needed)
        grown *= 2;
    std::unique_ptr<char[]> moved(new char[grown]);
    std::memcpy(moved.get(), names.get(), used);
    names = std::move(moved);
    capacity = grown;
}

} // namespace Olvex
