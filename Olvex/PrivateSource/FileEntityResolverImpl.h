#pragma once

#include "Olvex/EntityResolver.h"
#include "Qel/QelSynch.h"

#include <map>
#include <string>

namespace Olvex {

// The shipped resolver: external entities from local files inside one
// folder, found by system identifier, or anywhere by the public identifiers
// of the caller's catalogue. Everything else (URLs, absolute paths, paths
// out of the folder, what is no regular file) it refuses by giving none, so
// a document cannot make the reader open what its caller did not allow.
class FileEntityResolverImpl : public virtual EntityResolver, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    FileEntityResolverImpl(const char* folder, const char* catalogue, const char* document);

    QelBase::ReturnPtrI<Source> ResolveEntity(const char* name, const char* publicId, const char* systemId,
                                              const char* base) override;

private:
    void ReadCatalogue(const char* path);
    // The path inside the folder that a relative identifier names, with "."
    // and ".." taken away; empty when it names none.
    static std::string PathInFolder(const std::string& identifier);

    // Real, without a final "/".
    std::string folder;
    std::map<std::string, std::string> catalogue;
    // The document's path in the folder.
    std::string document;
};

} // namespace Olvex
