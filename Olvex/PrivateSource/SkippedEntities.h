#pragma once

#include "Olvex/PrivateSource/DocumentType.h"

#include <string>
#include <vector>

namespace Olvex {

// The general-entity references that the reader passes over instead of
// expanding, and the rule for them. XML 1.0 lets a processor that does not
// read external entities pass over a reference to an external parsed entity
// (4.4.3), and makes an undeclared entity no well-formedness error where the
// document has an external subset or parameter-entity references and is not
// standalone="yes" (4.1, Entity Declared); elsewhere the error stays, and a
// reference to an external entity in an attribute value is always one. The
// parser's states ask here and report what passes over as an event, so
// nothing goes without a word. With a reader of external entities, an
// external parsed entity whose text it reads is expanded instead.
class SkippedEntities {
public:
    // What the document's XML declaration says.
    void SetStandalone(bool declared) { standalone = declared; }
    bool IsStandalone() const { return standalone; }

    // Whether a reference to name in content is passed over. Throws for an
    // undeclared entity where Entity Declared applies; an entity it returns
    // false for is to be expanded. An external one is read here, given the
    // bytes of the document read so far for the limits.
    bool PassOverInContent(DocumentType& type, const std::string& name, unsigned long long documentBytes) const;

    // Appends the value of the reference to name in an attribute value, its
    // own references expanded. The references passed over, at any depth, are
    // left out and named by PassedOver until the next call.
    void AppendToAttributeValue(DocumentType& type, std::string& value, const std::string& name,
                                unsigned long long documentBytes);
    const std::vector<std::string>& PassedOver() const { return passedOver; }

private:
    bool UndeclaredPassOver(const DocumentType& type) const
    {
        return !standalone && (type.GetParts().hasSystemId || type.ReferencesParameterEntities());
    }

    bool standalone = false;
    std::vector<std::string> passedOver;
};

} // namespace Olvex
