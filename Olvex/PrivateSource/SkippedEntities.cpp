/*
 * Decides whether a general-entity reference is passed over instead of expanded, in content or in
 * an attribute value, using the document type's declarations.
 */
#include "Olvex/PrivateSource/SkippedEntities.h"

#include "Olvex/Exception.h"
#include "Qel/QelBase.h"

namespace Olvex {

bool SkippedEntities::PassOverInContent(DocumentType& type, const std::string& name,
                                        unsigned long long documentBytes) const
{
    const DocumentType::Entity* const entity = type.Find(name);
    if (!entity) {
        if (!UndeclaredPassOver(type))
            throw QelBase::ExceptionImpl<Olvex::Exception>(L"Undefined entity reference.");
        return true;
    }
    // True only for an external parsed entity whose text ReadExternal does not read; internal and
    // unparsed entities give false.
    return entity->external && !entity->unparsed && !type.ReadExternal(name, documentBytes);
}

void SkippedEntities::AppendToAttributeValue(DocumentType& type, std::string& value, const std::string& name,
                                             unsigned long long documentBytes)
{
    // Emptied first so PassedOver names only this call's references; a null list is passed where
    // undeclared entities may not pass over.
    passedOver.clear();
    type.AppendToAttributeValue(value, name, documentBytes, UndeclaredPassOver(type) ? &passedOver : nullptr);
}

} // namespace Olvex
