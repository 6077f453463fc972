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
//
// With a reader of external entities, the text of a parameter entity is
// read where it is referenced: between declarations as declarations of its
// own (they must be whole there), inside a declaration of external text as
// if it stood there with a space on either side (XML 1.0 4.4.8), and in an
// entity value as part of the value. Each text read is a frame: the reader
// saves where it was, reads the entity's text, and comes back at its end.
class DocumentTypeReader {
public:
    DocumentTypeReader(DocumentType& type, const std::string& declaration, bool strict, bool namespaces,
                       ExternalEntities* external, unsigned long long documentBytes, bool standalone)
        : type(type), p(declaration.data()), end(p + declaration.size()), begin(p), strict(strict),
          namespaces(namespaces), external(external), documentBytes(documentBytes), standalone(standalone)
    {
    }

    // An error found in external text names the innermost entity read from
    // outside and the place in it.
    void Read()
    {
        try {
            ReadDeclaration();
        } catch (const Exception& error) {
            if (!external)
                throw;
            const DocumentType::Entity* in = entity;
            const char* at = p;
            const char* start = begin;
            for (std::size_t i = frames.size(); !(in && in->read) && i > 0; --i) {
                in = frames[i - 1].entity;
                at = frames[i - 1].p;
                start = frames[i - 1].begin;
            }
            if (!in || !in->read)
                throw;
            external->RethrowNamed(error, in->resolvedId,
                                   ExternalEntities::Locate(in->text, in->line, in->column,
                                                            static_cast<std::size_t>(at - start)));
        }
    }

private:
    enum class Until { TEXT_END, SUBSET_END, SECTION_END };

    // A declaration that refers to a parameter entity whose text is not
    // read cannot be read either: it is passed over, and so is every entity
    // and attribute-list declaration after it.
    struct UnreadDeclaration { };

    void ReadDeclaration()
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
            ReadDeclarations(Until::SUBSET_END);
            parts.internalSubset.assign(subset, static_cast<std::size_t>(p - 1 - subset));
            parts.hasInternalSubset = true;
            SkipSpace();
        }
        if (p != end)
            ThrowInvalid();
        if (external && parts.hasSystemId)
            ReadExternalSubset();
    }

    // Read after the internal subset, whose declarations bind first.
    void ReadExternalSubset()
    {
        const DocumentType::Parts& parts = type.parts;
        DocumentType::Entity& subset = type.externalSubset;
        subset.external = true;
        subset.hasPublicId = parts.hasPublicId;
        subset.publicId = parts.publicId;
        subset.systemId = parts.systemId;
        if (!type.ReadText(subset, std::string(), documentBytes))
            return;
        type.CountExpansion(subset.text.size(), documentBytes);
        EnterText(subset.text, &subset, std::string(), false);
        ReadDeclarations(Until::TEXT_END);
        LeaveText();
    }

    void ReadDeclarations(Until until)
    {
        for (;;) {
            SkipSpaceBetween();
            if (p == end) {
                if (until == Until::TEXT_END)
                    return;
                ThrowInvalid();
            }
            if (until == Until::SUBSET_END && *p == ']') {
                ++p;
                return;
            }
            if (until == Until::SECTION_END && Keyword("]]>"))
                return;
            const std::size_t depth = frames.size();
            try {
                ReadMarkupDeclaration();
            } catch (const UnreadDeclaration&) {
                while (frames.size() > depth)
                    LeaveText();
                SkipRestOfDeclaration();
                processing = false;
            }
        }
    }

    void ReadMarkupDeclaration()
    {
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
        else if (externalText && Keyword("<!["))
            ReadConditionalSection();
        else if (*p == '%')
            ReadParameterEntityReference();
        else
            ThrowInvalid();
    }

    void SkipRestOfDeclaration()
    {
        for (char quote = 0; p < end; ++p) {
            if (quote) {
                if (*p == quote)
                    quote = 0;
            } else if (*p == '"' || *p == '\'') {
                quote = *p;
            } else if (*p == '>') {
                ++p;
                return;
            }
        }
        ThrowInvalid();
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
        if (!XMLBuffer::IsWhitespace(p < end ? *p : '\0') && strict && !(end - p >= 2 && p[0] == '?' && p[1] == '>'))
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

    // "<![" read: an INCLUDE section's declarations are read, an IGNORE
    // section's text passed over, nested sections and all.
    void ReadConditionalSection()
    {
        SkipSpace();
        const bool include = Keyword("INCLUDE");
        if (!include && !Keyword("IGNORE"))
            ThrowInvalid();
        SkipSpace();
        Expect('[');
        if (include) {
            ReadDeclarations(Until::SECTION_END);
            return;
        }
        for (int depth = 1; depth > 0;) {
            if (p == end)
                ThrowInvalid();
            if (Keyword("<!["))
                ++depth;
            else if (Keyword("]]>"))
                --depth;
            else
                ++p;
        }
    }

    // Between declarations. Without a reader of external entities, whose
    // text it cannot know, the reader stops taking declarations at the
    // first; with one, at the first that it does not read.
    void ReadParameterEntityReference()
    {
        ++p;
        const std::string name = ReadName();
        Expect(';');
        type.parameterEntitiesReferenced = true;
        DocumentType::Entity* entity = external ? FindReadableParameterEntity(name) : nullptr;
        if (!entity) {
            processing = false;
            return;
        }
        type.CountExpansion(entity->text.size(), documentBytes);
        EnterText(entity->text, entity, "%" + name, false);
        ReadDeclarations(Until::TEXT_END);
        LeaveText();
    }

    // Null for an entity not declared (by a declaration that took effect),
    // or external and not read.
    DocumentType::Entity* FindReadableParameterEntity(const std::string& name)
    {
        const auto found = type.parameterEntities.find(name);
        if (found == type.parameterEntities.end())
            return nullptr;
        DocumentType::Entity& entity = found->second;
        if (entity.external && !type.ReadText(entity, "%" + name, documentBytes))
            return nullptr;
        return &entity;
    }

    // Inside a declaration of external text, "%" and a name.
    void ExpandInDeclaration()
    {
        ++p;
        const std::string name = ReadName();
        Expect(';');
        DocumentType::Entity* entity = FindReadableParameterEntity(name);
        if (!entity)
            throw UnreadDeclaration();
        type.CountExpansion(entity->text.size(), documentBytes);
        EnterText(entity->text, entity, "%" + name, true);
    }

    bool AtParameterEntityReference() const
    {
        return externalText && end - p > 1 && *p == '%' && !XMLBuffer::IsWhitespace(p[1]);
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
        valueIncomplete = false;
        if (p < end && (*p == '"' || *p == '\'')) {
            entity.text = ReadEntityValue();
        } else {
            ReadExternalIdentifier(false, nullptr, &entity);
            entity.external = true;
            entity.base = *base;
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
        if (valueIncomplete)
            processing = false;
        // With standalone="yes" a general entity declared outside the
        // internal subset's own text may not be referenced (4.1, Entity
        // Declared), as if it were not declared.
        if (!processing || (standalone && !parameter && !frames.empty()))
            return;
        if (parameter)
            type.parameterEntities.emplace(name, std::move(entity));
        else
            type.entities.emplace(name, std::move(entity));
    }

    // Character references are replaced now, general entity references when
    // the entity is expanded, and parameter-entity references (in external
    // text) now.
    std::string ReadEntityValue()
    {
        const char quote = *p++;
        std::string value;
        ReadValueText(value, quote);
        ++p;
        return value;
    }

    // Up to quote, or with none to the end of the text.
    void ReadValueText(std::string& value, char quote)
    {
        for (;;) {
            if (p == end) {
                if (quote)
                    ThrowInvalid();
                return;
            }
            const char c = *p;
            if (quote && c == quote)
                return;
            if (c == '&' && end - p > 1 && p[1] == '#') {
                p += 2;
                AppendCharacterReference(value, p, end, strict);
                continue;
            }
            if (c == '%' && externalText) {
                IncludeInLiteral(value);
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

    // An internal entity's text had its references replaced when it was
    // declared; an external one's are replaced now.
    void IncludeInLiteral(std::string& value)
    {
        ++p;
        const std::string name = ReadName();
        Expect(';');
        DocumentType::Entity* entity = FindReadableParameterEntity(name);
        if (!entity) {
            valueIncomplete = true;
            return;
        }
        type.CountExpansion(entity->text.size(), documentBytes);
        if (!entity->external) {
            value += entity->text;
            return;
        }
        EnterText(entity->text, entity, "%" + name, false);
        ReadValueText(value, 0);
        LeaveText();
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
                DocumentType::AttributeDefault entry{std::move(name), std::string(), tokenized, {}};
                // Entity Declared holds for a default only where it holds
                // for content.
                const bool passOver = !standalone && (type.parts.hasSystemId || type.parameterEntitiesReferenced);
                type.AppendValueText(entry.value, literal, 0, passOver ? &entry.passedOver : nullptr);
                type.defaults[element].push_back(std::move(entry));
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
        if (externalText) {
            ReadExpandedContentModel();
        } else if (strict) {
            ContentModel::Read(p, end);
        } else {
            SkipContentModel();
        }
        EndDeclaration();
    }

    // In external text the model may be made of parameter entities: it is
    // gathered with their text up to the declaration's ">" and read whole.
    void ReadExpandedContentModel()
    {
        std::string model;
        for (;;) {
            if (p == end) {
                if (frames.empty() || !frames.back().inDeclaration)
                    ThrowInvalid();
                LeaveText();
                model += ' ';
            } else if (*p == '>') {
                break;
            } else if (AtParameterEntityReference()) {
                ExpandInDeclaration();
                model += ' ';
            } else {
                model += *p++;
            }
        }
        EnterText(model, nullptr, std::string(), false);
        if (strict)
            ContentModel::Read(p, end);
        else
            SkipContentModel();
        SkipSpace();
        if (p != end)
            ThrowInvalid();
        LeaveText();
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
    // identifiers are kept in parts, an external entity's in entity.
    void ReadExternalIdentifier(bool systemOptional, DocumentType::Parts* parts = nullptr,
                                DocumentType::Entity* entity = nullptr)
    {
        if (Keyword("SYSTEM")) {
            RequireSpace();
            const std::string systemId = ReadLiteral();
            if (parts) {
                parts->systemId = systemId;
                parts->hasSystemId = true;
            }
            if (entity)
                entity->systemId = systemId;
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
        if (entity) {
            entity->publicId = publicId;
            entity->hasPublicId = true;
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
            if (entity)
                entity->systemId = systemId;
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

    // Inside a declaration: the text of a parameter entity, which ends in
    // white space, and a reference to one in external text count as white
    // space.
    bool SkipSpace()
    {
        bool spaced = false;
        for (;;) {
            const char* const after = XMLBuffer::WhitespaceEnd(p, end);
            spaced = spaced || after != p;
            p = after;
            if (p == end && !frames.empty() && frames.back().inDeclaration) {
                LeaveText();
                spaced = true;
            } else if (AtParameterEntityReference()) {
                ExpandInDeclaration();
                spaced = true;
            } else {
                return spaced;
            }
        }
    }

    // Between declarations, where a reference is one of its own.
    void SkipSpaceBetween()
    {
        for (;;) {
            p = XMLBuffer::WhitespaceEnd(p, end);
            if (p != end || frames.empty() || !frames.back().inDeclaration)
                return;
            LeaveText();
        }
    }

    void RequireSpace()
    {
        if (!SkipSpace() && strict)
            ThrowInvalid();
    }

    // Reads text next, until LeaveText; inDeclaration: text included in a
    // declaration, which ends where its reader reaches its end. name: the
    // entity's, refused while it is being read already (empty for none).
    void EnterText(const std::string& text, const DocumentType::Entity* entered, const std::string& name,
                   bool inDeclaration)
    {
        if (!name.empty()
            && std::any_of(frames.begin(), frames.end(), [&](const Frame& frame) { return frame.name == name; }))
            ThrowError(L"Recursive entity reference.");
        if (frames.size() >= sMaximumNesting)
            ThrowError(L"Entity references nest too deeply.");
        frames.push_back({p, end, begin, entity, base, externalText, name, inDeclaration});
        p = begin = text.data();
        end = p + text.size();
        entity = entered;
        if (entered && entered->read)
            base = &entered->resolvedId;
        externalText = externalText || (entered && entered->external);
    }

    void LeaveText()
    {
        const Frame& frame = frames.back();
        p = frame.p;
        end = frame.end;
        begin = frame.begin;
        entity = frame.entity;
        base = frame.base;
        externalText = frame.externalText;
        frames.pop_back();
    }

    DocumentType& type;
    const char* p;
    const char* end;
    // The start of the text being read, and the entity it is the text of
    // (null: the document, or text gathered here).
    const char* begin;
    const DocumentType::Entity* entity = nullptr;
    // The system identifier that the declarations read take relative ones
    // against.
    const std::string* base = &sNoBase;
    // Whether the text being read came from outside the document, where
    // parameter-entity references may stand inside declarations.
    bool externalText = false;
    // What the text being read interrupted, innermost last.
    struct Frame {
        const char* p;
        const char* end;
        const char* begin;
        const DocumentType::Entity* entity;
        const std::string* base;
        bool externalText;
        std::string name;
        bool inDeclaration;
    };
    std::vector<Frame> frames;
    bool strict;
    // With namespaces, names that are not names of elements or attributes
    // may hold no colon.
    bool namespaces;
    ExternalEntities* external;
    unsigned long long documentBytes;
    bool standalone;
    // Whether entity and attribute-list declarations still take effect.
    bool processing = true;
    // The entity value being read refers to a parameter entity not read.
    bool valueIncomplete = false;
    // The element and attribute names of every attribute declared so far.
    std::set<std::pair<std::string, std::string>> declared;

    static const std::string sNoBase;
};

const std::string DocumentTypeReader::sNoBase;

void DocumentType::Read(const std::string& declaration, bool strict, bool namespaces, ExternalEntities* external,
                        unsigned long long documentBytes, bool standalone)
{
    externalEntities = external;
    DocumentTypeReader(*this, declaration, strict, namespaces, external, documentBytes, standalone).Read();
}

void DocumentType::CountExpansion(unsigned long long bytes, unsigned long long documentBytes)
{
    expandedBytes += bytes;
    if (expandedBytes > sMinimumExpansionLimit && expandedBytes / sExpansionPerDocumentByte >= documentBytes)
        ThrowError(L"Entity expansion is too large.");
}

unsigned long long DocumentType::ExpansionAllowance(unsigned long long documentBytes) const
{
    const unsigned long long limit = std::max(sMinimumExpansionLimit, documentBytes * sExpansionPerDocumentByte);
    return limit > expandedBytes ? limit - expandedBytes : 0;
}

bool DocumentType::ReadText(Entity& entity, const std::string& name, unsigned long long documentBytes)
{
    if (entity.read)
        return true;
    if (entity.unavailable || !externalEntities)
        return false;
    ExternalEntities::Text text;
    if (!externalEntities->Read(name, entity.hasPublicId ? &entity.publicId : nullptr, entity.systemId, entity.base,
                                ExpansionAllowance(documentBytes), text)) {
        entity.unavailable = true;
        return false;
    }
    entity.text = std::move(text.text);
    entity.resolvedId = std::move(text.systemId);
    entity.line = text.line;
    entity.column = text.column;
    entity.read = true;
    return true;
}

bool DocumentType::ReadExternal(const std::string& name, unsigned long long documentBytes)
{
    const auto found = entities.find(name);
    return found != entities.end() && ReadText(found->second, name, documentBytes);
}

const DocumentType::Entity* DocumentType::Enter(const std::string& name, unsigned long long documentBytes,
                                                bool inContent)
{
    const auto found = entities.find(name);
    if (found == entities.end())
        return nullptr;
    const Entity& entity = found->second;
    if (entity.unparsed)
        ThrowError(L"Reference to an unparsed entity.");
    if (entity.external && !(inContent && entity.read))
        ThrowError(L"Reference to an external entity.");
    if (std::find(expanding.begin(), expanding.end(), name) != expanding.end())
        ThrowError(L"Recursive entity reference.");
    if (expanding.size() >= sMaximumNesting)
        ThrowError(L"Entity references nest too deeply.");
    CountExpansion(entity.text.size(), documentBytes);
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
