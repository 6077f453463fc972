#pragma once

#include "Olvex/PrivateSource/ExternalEntities.h"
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

// What a document type declaration declares that changes how the document
// reads: its general entities and attribute defaults. The declaration is read
// from its text whole, once it has been gathered. Without a reader of
// external entities nothing it names outside the document is ever opened;
// with one, the external subset and the parameter entities are read as XML
// 1.0 asks (parameter-entity references between and, in external text,
// inside declarations; conditional sections; the first declaration binds),
// and external parsed entities when content first refers to them.
//
// It also keeps the expansion's bookkeeping, shared by every nested reading
// of replacement text, so that the limits hold across all of them.
class DocumentType {
public:
    struct Entity {
        // Character references already replaced; entity references not yet.
        // Of an external entity read, its text as it stands in the entity.
        std::string text;
        bool external = false;
        bool unparsed = false;
        // Of an external entity: its identifiers, and the system identifier
        // of the entity whose text declares it (empty: the document).
        bool hasPublicId = false;
        std::string publicId;
        std::string systemId;
        std::string base;
        // Whether its text was read, or the resolver gave none; read, where
        // the text lies in the entity, for errors found in it.
        bool read = false;
        bool unavailable = false;
        std::string resolvedId;
        unsigned long long line = 1;
        unsigned long long column = 1;
    };

    struct AttributeDefault {
        std::string name;
        std::string value;
        // Declared of a type other than CDATA.
        bool tokenized = false;
        // The undeclared entities its value leaves out, where XML 1.0 makes
        // that no well-formedness error.
        std::vector<std::string> passedOver;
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
    // With external (kept for the document's later references), the
    // external subset and parameter entities are read through it, within
    // the limits that documentBytes, the document read so far, sets.
    // standalone: what the XML declaration says.
    void Read(const std::string& declaration, bool strict, bool namespaces = false,
              ExternalEntities* external = nullptr, unsigned long long documentBytes = 0, bool standalone = false);

    // Starts expanding a reference to name, given the bytes of the document
    // read so far. Null when no declaration bound the name; throws for an
    // entity that may not be expanded here or beyond the limits. An
    // external parsed entity whose text was read may be expanded in content.
    const Entity* Enter(const std::string& name, unsigned long long documentBytes, bool inContent = false);

    // Whether the external parsed entity's text is read, reading it at the
    // first call when there is a reader of external entities.
    bool ReadExternal(const std::string& name, unsigned long long documentBytes);

    // The reader of external entities; null without one.
    ExternalEntities* GetExternalEntities() const { return externalEntities; }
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

    // Whether the internal subset refers to a parameter entity.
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

    // Counts bytes of text expanded, and throws beyond the limit.
    void CountExpansion(unsigned long long bytes, unsigned long long documentBytes);
    // The bytes still allowed before the limit.
    unsigned long long ExpansionAllowance(unsigned long long documentBytes) const;
    // Reads an external entity's text into entity through the reader of
    // external entities; false when the resolver gives none.
    bool ReadText(Entity& entity, const std::string& name, unsigned long long documentBytes);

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
    std::unordered_map<std::string, Entity, NameHash> parameterEntities;
    // The external subset, once read.
    Entity externalSubset;
    ExternalEntities* externalEntities = nullptr;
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
