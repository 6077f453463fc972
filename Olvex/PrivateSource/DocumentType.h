#pragma once

#include "Olvex/PrivateSource/KeyedHash.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Olvex {

// What a document type declaration's internal subset declares that changes
// how the document reads: its general entities and attribute defaults. The
// declaration is read from its text whole, once it has been gathered; nothing
// it names outside the document is ever opened.
//
// It also keeps the expansion's bookkeeping, shared by every nested reading
// of replacement text, so that the limits hold across all of them.
class DocumentType {
public:
    struct Entity {
        // Character references already replaced; entity references not yet.
        std::string text;
        bool external = false;
        bool unparsed = false;
    };

    struct AttributeDefault {
        std::string name;
        std::string value;
        // Declared of a type other than CDATA.
        bool tokenized = false;
    };

    // What the declaration itself says: the root element's name, its
    // external identifiers and its internal subset as written.
    struct Parts {
        std::string name;
        std::string publicId;
        std::string systemId;
        std::string internalSubset;
        bool hasPublicId = false;
        bool hasSystemId = false;
        bool hasInternalSubset = false;
    };

    // Reads the declaration that follows "<!DOCTYPE", up to but without its
    // final ">". Throws for a declaration it cannot read; strictly, for every
    // one that is not well-formed.
    // With namespaces, an entity or notation name with a colon throws too.
    void Read(const std::string& declaration, bool strict, bool namespaces = false);

    // Starts expanding a reference to name, given the bytes of the document
    // read so far. Null when no declaration bound the name; throws for an
    // entity that may not be expanded here or beyond the limits.
    const Entity* Enter(const std::string& name, unsigned long long documentBytes);
    void Leave() { expanding.pop_back(); }

    // Appends the value of the entity reference name in an attribute value,
    // its own references expanded. With passedOver, an undeclared entity is
    // named there and left out instead of refused.
    void AppendToAttributeValue(std::string& value, const std::string& name, unsigned long long documentBytes,
                                std::vector<std::string>* passedOver = nullptr);

    // Null when no declaration read binds the name.
    const Entity* Find(const std::string& name) const
    {
        const auto found = entities.find(name);
        return found == entities.end() ? nullptr : &found->second;
    }

    // Whether the internal subset refers to a parameter entity, whose text
    // the reader does not read.
    bool ReferencesParameterEntities() const { return parameterEntitiesReferenced; }

    // Null when the element has no defaults.
    const std::vector<AttributeDefault>* DefaultsOf(const char* element) const
    {
        if (defaults.empty())
            return nullptr;
        const auto found = defaults.find(element);
        return found == defaults.end() ? nullptr : &found->second;
    }

    bool HasDefaults() const { return !defaults.empty(); }

    const Parts& GetParts() const { return parts; }

    // Whether the first declaration of the element's attribute gives it a
    // type other than CDATA, whose values are tokens. Allocates nothing.
    bool IsTokenized(const char* element, const char* attribute) const
    {
        if (tokenizedAttributes.empty())
            return false;
        const auto found = tokenizedAttributes.find(element);
        return found != tokenizedAttributes.end() && found->second.find(attribute) != found->second.end();
    }

    // False spares the documents without such declarations every lookup.
    bool HasTokenizedAttributes() const { return !tokenizedAttributes.empty(); }

private:
    Parts parts;

    void AppendValueText(std::string& value, const std::string& text, unsigned long long documentBytes,
                         std::vector<std::string>* passedOver);

    // Names from the document, hashed with a key of their own so that they
    // cannot be chosen to share a bucket.
    struct NameHash {
        KeyedHash hash;
        std::size_t operator()(const std::string& name) const
        {
            return static_cast<std::size_t>(hash(name.data(), name.size()));
        }
    };
    std::unordered_map<std::string, Entity, NameHash> entities;
    std::unordered_set<std::string, NameHash> parameterEntities;
    std::map<std::string, std::vector<AttributeDefault>, std::less<>> defaults;
    // By element, the names of its tokenized attributes.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> tokenizedAttributes;
    // Names of the entities being expanded, outermost first.
    std::vector<std::string> expanding;
    unsigned long long expandedBytes = 0;
    bool parameterEntitiesReferenced = false;

    friend class DocumentTypeReader;
};

} // namespace Olvex
