#pragma once

#include <cstddef>

namespace Olvex {

// An attribute of a start tag that arrived whole and was read at once, where
// its name and value lie in the parser's buffer. A value with references is
// gathered apart, into an area of the parser's, at valueOffset.
struct AttributeSpan {
    char* name;
    std::size_t nameLength;
    // Null for a value with references, which lies in the gathering area.
    char* value;
    std::size_t valueOffset;
    std::size_t valueLength;
};

// A tag with more attributes is left to the states.
constexpr std::size_t AttributesReadAtOnce = 16;

} // namespace Olvex
