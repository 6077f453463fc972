#include "Olvex/PrivateSource/ContentModel.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PrivateSource/XMLCharacters.h"
#include "Qel/QelBase.h"

#include <cstddef>
#include <cstring>

namespace Olvex {

namespace {

[[noreturn]] void ThrowInvalid()
{
    throw QelBase::ExceptionImpl<Olvex::Exception>(L"Invalid document type declaration.");
}

} // namespace

void ContentModel::Read(const char*& p, const char* end)
{
    ContentModel model(p, end);
    model.ReadModel();
    p = model.p;
}

void ContentModel::ReadModel()
{
    if (Keyword("EMPTY") || Keyword("ANY"))
        return;
    Expect('(');
    SkipSpace();
    if (Keyword("#PCDATA"))
        ReadMixed();
    else
        ReadChildren();
}

// After "#PCDATA": element names, each after a "|", and a ")" that must be
// followed by "*" once there is a name.
void ContentModel::ReadMixed()
{
    bool named = false;
    for (;;) {
        SkipSpace();
        if (Accept(')'))
            break;
        Expect('|');
        SkipSpace();
        ReadName();
        named = true;
    }
    if (!Accept('*') && named)
        ThrowInvalid();
}

// After the first "(": particles, each a name or a group, followed by its
// count, and within a group joined by one kind of separator.
void ContentModel::ReadChildren()
{
    separators.assign(1, 0);
    for (;;) {
        if (Accept('(')) {
            separators.push_back(0);
            SkipSpace();
            continue;
        }
        ReadName();
        ReadOccurrence();
        for (;;) {
            SkipSpace();
            if (Accept(')')) {
                ReadOccurrence();
                separators.pop_back();
                if (separators.empty())
                    return;
                continue;
            }
            if (p == end || (*p != ',' && *p != '|') || (separators.back() && separators.back() != *p))
                ThrowInvalid();
            separators.back() = *p++;
            SkipSpace();
            break;
        }
    }
}

// A count follows its name or group without any space between.
void ContentModel::ReadOccurrence()
{
    if (p < end && (*p == '?' || *p == '*' || *p == '+'))
        ++p;
}

// The name runs up to what may follow a name in a model; anything else
// taken into it fails the check as a name.
void ContentModel::ReadName()
{
    const char* start = p;
    while (p < end && !XMLBuffer::IsWhitespace(*p) && !std::strchr("()|,?*+", *p))
        ++p;
    if (!XMLCharacters::IsName(start, static_cast<std::size_t>(p - start)))
        ThrowInvalid();
}

void ContentModel::SkipSpace() { p = XMLBuffer::WhitespaceEnd(p, end); }

bool ContentModel::Keyword(const char* keyword)
{
    const std::size_t length = std::strlen(keyword);
    if (static_cast<std::size_t>(end - p) < length || std::memcmp(p, keyword, length) != 0)
        return false;
    p += length;
    return true;
}

bool ContentModel::Accept(char c)
{
    if (p == end || *p != c)
        return false;
    ++p;
    return true;
}

void ContentModel::Expect(char c)
{
    if (!Accept(c))
        ThrowInvalid();
}

} // namespace Olvex
