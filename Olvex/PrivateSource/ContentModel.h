#pragma once

#include <vector>

namespace Olvex {

// The grammar of the content model an element type declaration gives: EMPTY,
// ANY, mixed content or a model of child elements. A reader that does not
// validate keeps nothing of it, so the model is only checked.
//
// Groups nest without recursion, so that no nesting can exhaust the stack.
class ContentModel {
public:
    // Reads the model that starts at p, leaving p just after it.
    // Throws for one that is not well-formed.
    static void Read(const char*& p, const char* end);

private:
    ContentModel(const char* p, const char* end) : p(p), end(end) { }

    void ReadModel();
    void ReadMixed();
    void ReadChildren();
    void ReadOccurrence();
    void ReadName();
    void SkipSpace();
    bool Keyword(const char* keyword);
    bool Accept(char c);
    void Expect(char c);

    const char* p;
    const char* end;
    // For each group open in a model of children, innermost last: the
    // separator its particles are joined with, or 0 before the first.
    std::vector<char> separators;
};

} // namespace Olvex
