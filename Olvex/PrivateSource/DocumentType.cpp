#include "Olvex/PrivateSource/DocumentType.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/ContentModel.h"
#include "Olvex/PrivateSource/NamespaceScope.h"
#include "Olvex/PrivateSource/XMLBuffer.h"
#include "Olvex/PrivateSource/XMLCharacters.h"
#include "Qel/QelBase.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace Olvex {

namespace {

// Expansion stops once its text passes both of these, so that a small
// document cannot make much text and a large one may still use its entities.
constexpr unsigned long long sMinimumExpansionLimit = 8ull << 20;
constexpr unsigned long long sExpansionPerDocumentByte = 100;
constexpr std::size_t sMaximumNesting = 40;

[[noreturn]] void ThrowError(const wchar_t* message) { throw QelBase::ExceptionImpl<Olvex::Exception>(message); }

[[noreturn]] void ThrowInvalid() { ThrowError(L"Invalid document type declaration."); }

bool IsPredefined(const std::string& name, char& replacement)
{
    static const struct {
        const char* name;
        char replacement;
    } table[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& entry : table) {
        if (name == entry.name) {
            replacement = entry.replacement;
            return true;
        }
    }
    return false;
}

// Reads the digits of a character reference after "&#" up to its ";" and
// appends the character.
void AppendCharacterReference(std::string& out, const char*& p, const char* end, bool strict)
{
    const bool hexadecimal = p < end && *p == 'x';
    if (hexadecimal)
        ++p;
    unsigned long codePoint = 0;
    const char* digits = p;
    for (; p < end && *p != ';'; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<unsigned>(*p - '0');
        else if (hexadecimal && (*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')
            digit = static_cast<unsigned>((*p | 0x20) - 'a' + 10);
        else
            ThrowError(L"Invalid character reference.");
        codePoint = codePoint * (hexadecimal ? 16 : 10) + digit;
        if (codePoint > 0x10FFFF)
            ThrowError(L"Invalid character reference.");
    }
    if (p == end || p == digits || codePoint == 0 || (strict && !XMLCharacters::IsChar(codePoint)))
        ThrowError(L"Invalid character reference.");
    ++p;
    char utf8[4];
    out.append(utf8, XMLBuffer::WriteUTF8Character(utf8, static_cast<unsigned>(codePoint)));
}

} // namespace

// A reader over the gathered declaration. Leniently it reads the same
// structure but does not check names, nor the whitespace that must separate
// the parts.
class DocumentTypeReader {
public:
    DocumentTypeReader(DocumentType& type, const std::string& declaration, bool strict, bool namespaces)
        : type(type), p(declaration.data()), end(p + declaration.size()), strict(strict), namespaces(namespaces),
          processing(true)
    {
    }

    void Read()
    {
        RequireSpace();
        DocumentType::Parts& parts = type.parts;
        parts.name = ReadQualifiedName();
        const bool spaced = SkipSpace();
        if (At("SYSTEM") || At("PUBLIC")) {
            if (strict && !spaced)
                ThrowInvalid();
            ReadExternalIdentifier(false, &parts);
            SkipSpace();
        }
        if (p < end && *p == '[') {
            const char* const subset = ++p;
            ReadInternalSubset();
            parts.internalSubset.assign(subset, static_cast<std::size_t>(p - 1 - subset));
            parts.hasInternalSubset = true;
            SkipSpace();
        }
        if (p != end)
            ThrowInvalid();
    }

private:
    void ReadInternalSubset()
    {
        for (;;) {
            SkipSpace();
            if (p == end)
                ThrowInvalid();
            if (*p == ']') {
                ++p;
                return;
            }
            if (Keyword("<!--"))
                ReadComment();
            else if (Keyword("<?"))
                ReadProcessingInstruction();
            else if (Keyword("<!ENTITY"))
                ReadEntityDeclaration();
            else if (Keyword("<!ATTLIST"))
                ReadAttributeListDeclaration();
            else if (Keyword("<!ELEMENT"))
                ReadElementDeclaration();
            else if (Keyword("<!NOTATION"))
                ReadNotationDeclaration();
            else if (*p == '%')
                ReadParameterEntityReference();
            else
                ThrowInvalid();
        }
    }

    void ReadComment()
    {
        for (;; ++p) {
            if (end - p < 3)
                ThrowInvalid();
            if (p[0] == '-' && p[1] == '-') {
                if (p[2] != '>')
                    ThrowInvalid();
                p += 3;
                return;
            }
        }
    }

    void ReadProcessingInstruction()
    {
        const char* target = p;
        const std::string name = ReadName();
        if (namespaces && name.find(':') != std::string::npos)
            ThrowError(L"Colon in a processing instruction target.");
        if (strict && name.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm'
            && (target[2] | 0x20) == 'l')
            ThrowError(L"Invalid XML declaration.");
        if (!SkipSpace() && strict && !(end - p >= 2 && p[0] == '?' && p[1] == '>'))
            ThrowInvalid();
        for (;; ++p) {
            if (end - p < 2)
                ThrowInvalid();
            if (p[0] == '?' && p[1] == '>') {
                p += 2;
                return;
            }
        }
    }

    // A parser that does not read parameter entities cannot know what their
    // text would declare, so it stops taking declarations at the first.
    void ReadParameterEntityReference()
    {
        ++p;
        ReadName();
        Expect(';');
        processing = false;
        type.parameterEntitiesReferenced = true;
    }

    void ReadEntityDeclaration()
    {
        RequireSpace();
        bool parameter = false;
        if (p < end && *p == '%') {
            ++p;
            parameter = true;
            if (!SkipSpace())
                ThrowInvalid();
        }
        const std::string name = ReadName();
        RefuseColon(name);
        RequireSpace();
        DocumentType::Entity entity;
        if (p < end && (*p == '"' || *p == '\'')) {
            entity.text = ReadEntityValue();
        } else {
            ReadExternalIdentifier(false);
            entity.external = true;
            const bool spaced = SkipSpace();
            if (!parameter && Keyword("NDATA")) {
                if (strict && !spaced)
                    ThrowInvalid();
                RequireSpace();
                RefuseColon(ReadName());
                entity.unparsed = true;
            }
        }
        EndDeclaration();
        if (!processing)
            return;
        if (parameter)
            type.parameterEntities.insert(name);
        else
            type.entities.emplace(name, std::move(entity));
    }

    // Character references are replaced now, entity references when the
    // entity is expanded.
    std::string ReadEntityValue()
    {
        const char quote = *p++;
        std::string value;
        for (;;) {
            if (p == end)
                ThrowInvalid();
            const char c = *p;
            if (c == quote) {
                ++p;
                return value;
            }
            if (c == '&' && end - p > 1 && p[1] == '#') {
                p += 2;
                AppendCharacterReference(value, p, end, strict);
                continue;
            }
            if (strict && c == '%')
                ThrowInvalid();
            if (strict && c == '&') {
                const char* reference = p++;
                ReadName();
                Expect(';');
                value.append(reference, p);
                continue;
            }
            value += c;
            ++p;
        }
    }

    // The first declaration of an attribute binds; later ones for the same
    // element and attribute are read and ignored.
    void ReadAttributeListDeclaration()
    {
        RequireSpace();
        const std::string element = ReadQualifiedName();
        for (;;) {
            const bool spaced = SkipSpace();
            if (p < end && *p == '>') {
                ++p;
                return;
            }
            if (strict && !spaced)
                ThrowInvalid();
            std::string name = ReadQualifiedName();
            RequireSpace();
            const bool tokenized = ReadAttributeType();
            RequireSpace();
            const bool defaulted = !Keyword("#REQUIRED") && !Keyword("#IMPLIED");
            std::string literal;
            if (defaulted) {
                if (Keyword("#FIXED"))
                    RequireSpace();
                literal = ReadLiteral();
                if (processing && literal.find('<') != std::string::npos)
                    ThrowInvalid();
            }
            if (!processing || !declared.emplace(element, name).second)
                continue;
            if (tokenized)
                type.tokenizedAttributes[element].insert(name);
            if (defaulted) {
                std::string value;
                type.AppendValueText(value, literal, 0, nullptr);
                type.defaults[element].push_back({std::move(name), std::move(value), tokenized});
            }
        }
    }

    // Whether the type's values are tokens: any type but CDATA. Leniently a
    // name that is no type counts as CDATA.
    bool ReadAttributeType()
    {
        if (Keyword("NOTATION")) {
            RequireSpace();
            ReadEnumeration(true);
            return true;
        }
        if (p < end && *p == '(') {
            ReadEnumeration(false);
            return true;
        }
        const std::string name = ReadName();
        if (name == "CDATA")
            return false;
        static const char* const tokenizedTypes[]
            = {"ID", "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"};
        const bool known = std::any_of(std::begin(tokenizedTypes), std::end(tokenizedTypes),
                                       [&](const char* t) { return name == t; });
        if (strict && !known)
            ThrowInvalid();
        return known;
    }

    // The members of a NOTATION type are notation names; of an enumeration,
    // name tokens.
    void ReadEnumeration(bool notations)
    {
        Expect('(');
        do {
            SkipSpace();
            if (notations)
                RefuseColon(ReadName());
            else
                ReadNameToken();
            SkipSpace();
        } while (p < end && *p == '|' && ++p);
        Expect(')');
    }

    void ReadElementDeclaration()
    {
        RequireSpace();
        ReadQualifiedName();
        RequireSpace();
        if (strict)
            ContentModel::Read(p, end);
        else
            SkipContentModel();
        EndDeclaration();
    }

    // Leniently only the parentheses are followed.
    void SkipContentModel()
    {
        if (Keyword("EMPTY") || Keyword("ANY"))
            return;
        if (p == end || *p != '(')
            ThrowInvalid();
        int depth = 0;
        do {
            if (p == end)
                ThrowInvalid();
            const char c = *p;
            if (c == '(') {
                ++depth;
                ++p;
            } else if (c == ')') {
                --depth;
                ++p;
            } else if (Keyword("#PCDATA") || SkipSpace()) {
            } else if (std::strchr("|,?*+", c)) {
                ++p;
            } else {
                ReadName();
            }
        } while (depth > 0);
        if (p < end && (*p == '?' || *p == '*' || *p == '+'))
            ++p;
    }

    void RefuseColon(const std::string& name) const
    {
        if (namespaces && name.find(':') != std::string::npos)
            ThrowError(L"Colon in an entity or notation name.");
    }

    void ReadNotationDeclaration()
    {
        RequireSpace();
        RefuseColon(ReadName());
        RequireSpace();
        ReadExternalIdentifier(true);
        EndDeclaration();
    }

    // A notation may name a public identifier alone. The declaration's own
    // identifiers are kept in parts.
    void ReadExternalIdentifier(bool systemOptional, DocumentType::Parts* parts = nullptr)
    {
        if (Keyword("SYSTEM")) {
            RequireSpace();
            const std::string systemId = ReadLiteral();
            if (parts) {
                parts->systemId = systemId;
                parts->hasSystemId = true;
            }
            return;
        }
        if (!Keyword("PUBLIC"))
            ThrowInvalid();
        RequireSpace();
        const std::string publicId = ReadLiteral();
        if (parts) {
            parts->publicId = publicId;
            parts->hasPublicId = true;
        }
        if (strict && !std::all_of(publicId.begin(), publicId.end(), [](char c) {
                return XMLCharacters::IsPublicIdentifierChar(static_cast<unsigned char>(c));
            }))
            ThrowInvalid();
        const bool spaced = SkipSpace();
        if (p < end && (*p == '"' || *p == '\'')) {
            if (strict && !spaced)
                ThrowInvalid();
            const std::string systemId = ReadLiteral();
            if (parts) {
                parts->systemId = systemId;
                parts->hasSystemId = true;
            }
        } else if (!systemOptional) {
            ThrowInvalid();
        }
    }

    void EndDeclaration()
    {
        SkipSpace();
        Expect('>');
    }

    std::string ReadLiteral()
    {
        if (p == end || (*p != '"' && *p != '\''))
            ThrowInvalid();
        const char quote = *p++;
        const char* close = std::find(p, end, quote);
        if (close == end)
            ThrowInvalid();
        std::string literal(p, close);
        p = close + 1;
        return literal;
    }

    // With namespaces, the names of elements and attributes are qualified
    // names.
    std::string ReadQualifiedName()
    {
        std::string name = ReadName();
        if (namespaces)
            NamespaceScope::CheckQualifiedName(name.data(), name.size());
        return name;
    }

    std::string ReadName()
    {
        const char* start = p;
        while (p < end && !XMLBuffer::IsWhitespace(*p) && !std::strchr("[]<>\"'%;()|,?*+=&#", *p))
            ++p;
        if (p == start || (strict && !XMLCharacters::IsName(start, static_cast<std::size_t>(p - start))))
            ThrowInvalid();
        return std::string(start, p);
    }

    void ReadNameToken()
    {
        const char* start = p;
        while (p < end && !XMLBuffer::IsWhitespace(*p) && !std::strchr("|()", *p)) {
            if (strict) {
                unsigned int codePoint;
                bool incomplete;
                const std::size_t length = XMLCharacters::DecodeUTF8(p, end, codePoint, incomplete);
                if (!length || !XMLCharacters::IsNameChar(codePoint))
                    ThrowInvalid();
                p += length;
            } else {
                ++p;
            }
        }
        if (p == start)
            ThrowInvalid();
    }

    bool At(const char* keyword) const
    {
        const std::size_t length = std::strlen(keyword);
        return static_cast<std::size_t>(end - p) >= length && std::memcmp(p, keyword, length) == 0;
    }

    bool Keyword(const char* keyword)
    {
        if (!At(keyword))
            return false;
        p += std::strlen(keyword);
        return true;
    }

    void Expect(char c)
    {
        if (p == end || *p != c)
            ThrowInvalid();
        ++p;
    }

    bool SkipSpace()
    {
        const char* start = p;
        p = XMLBuffer::WhitespaceEnd(p, end);
        return p != start;
    }

    void RequireSpace()
    {
        if (!SkipSpace() && strict)
            ThrowInvalid();
    }

    DocumentType& type;
    const char* p;
    const char* end;
    bool strict;
    // With namespaces, names that are not names of elements or attributes
    // may hold no colon.
    bool namespaces;
    // Whether entity and attribute-list declarations still take effect.
    bool processing;
    // The element and attribute names of every attribute declared so far.
    std::set<std::pair<std::string, std::string>> declared;
};

void DocumentType::Read(const std::string& declaration, bool strict, bool namespaces)
{
    DocumentTypeReader(*this, declaration, strict, namespaces).Read();
}

const DocumentType::Entity* DocumentType::Enter(const std::string& name, unsigned long long documentBytes)
{
    const auto found = entities.find(name);
    if (found == entities.end())
        return nullptr;
    const Entity& entity = found->second;
    if (entity.unparsed)
        ThrowError(L"Reference to an unparsed entity.");
    if (entity.external)
        ThrowError(L"Reference to an external entity.");
    if (std::find(expanding.begin(), expanding.end(), name) != expanding.end())
        ThrowError(L"Recursive entity reference.");
    if (expanding.size() >= sMaximumNesting)
        ThrowError(L"Entity references nest too deeply.");
    expandedBytes += entity.text.size();
    if (expandedBytes > sMinimumExpansionLimit && expandedBytes / sExpansionPerDocumentByte >= documentBytes)
        ThrowError(L"Entity expansion is too large.");
    expanding.push_back(name);
    return &entity;
}

void DocumentType::AppendToAttributeValue(std::string& value, const std::string& name, unsigned long long documentBytes,
                                          std::vector<std::string>* passedOver)
{
    const Entity* entity = Enter(name, documentBytes);
    if (!entity) {
        if (!passedOver)
            ThrowError(L"Undefined entity reference.");
        passedOver->push_back(name);
        return;
    }
    if (entity->text.find('<') != std::string::npos)
        ThrowError(L"Entity in an attribute value holds '<'.");
    AppendValueText(value, entity->text, documentBytes, passedOver);
    Leave();
}

void DocumentType::AppendValueText(std::string& value, const std::string& text, unsigned long long documentBytes,
                                   std::vector<std::string>* passedOver)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* reference = std::find(p, end, '&');
        value.append(p, reference);
        if (reference == end)
            return;
        p = reference + 1;
        if (p < end && *p == '#') {
            ++p;
            AppendCharacterReference(value, p, end, true);
            continue;
        }
        const char* semicolon = std::find(p, end, ';');
        if (semicolon == end)
            ThrowError(L"Undefined entity reference.");
        const std::string name(p, semicolon);
        p = semicolon + 1;
        char replacement;
        if (IsPredefined(name, replacement))
            value += replacement;
        else
            AppendToAttributeValue(value, name, documentBytes, passedOver);
    }
}

} // namespace Olvex
