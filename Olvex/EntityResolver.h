#pragma once

#include "Olvex/Export.h"
#include "Olvex/Source.h"
#include "Qel/QelBase.h"

/// \file
/// Resolvers of external entities, which give a reader the text of what a
/// document names outside itself, and the safe resolver over local files.

namespace Olvex {

/// Gives a reader the text of an external entity: an external parsed
/// general entity referenced in content, the external subset of a document
/// type declaration, or an external parameter entity
/// (ReaderOptions::SetEntityResolver). Implement it, mixing in
/// QelSynch::ReferenceCountedImpl<unsigned int>. The reader never opens
/// anything itself: what a resolver returns is all it reads. Anything a
/// resolver throws, or a source it returned throws, ends the parse and
/// reaches the caller of Reader::Parse (or PullReader::Next) unchanged.
class OLVEX_API EntityResolver : public virtual QelBase::ReferenceCounted {
public:
    ~EntityResolver() override { }
    /// The text of an external entity, asked for once per entity and
    /// document, when the reader first needs it.
    /// \param name The entity's name; "%name" for a parameter entity; empty
    /// for the external subset. NUL-terminated UTF-8.
    /// \param publicId The public identifier, or null when there is none.
    /// \param systemId The system identifier as written.
    /// \param base The system identifier of the entity whose text declares
    /// the one asked for, itself taken against its own base as a relative
    /// path is (a scheme or a leading "/" stands alone; anything else
    /// replaces what follows the base's last "/"); empty for a declaration
    /// in the document itself. XML 1.0 takes a relative system identifier
    /// against it (section 4.2.2).
    /// \return The entity's bytes, read as XML 1.0 section 4.3 says: a
    /// byte-order mark or the text declaration (`<?xml encoding='...'?>`)
    /// names their encoding, detected as for a document, and the
    /// declaration is not part of the text. Null when the entity is not to
    /// be read: a reference to it in content is then passed over and
    /// reported as a skipped entity, and an external subset or parameter
    /// entity not read counts as one the reader does not read.
    virtual QelBase::ReturnPtrI<Source> ResolveEntity(const char* name, const char* publicId, const char* systemId,
                                                      const char* base)
        = 0;
};

/// The resolver to use for documents from anywhere: it opens only local
/// files, and only inside one folder or named by the caller's catalogue.
/// A system identifier is taken against its base (EntityResolver::
/// ResolveEntity), then against the document's path, then against folder; it is refused when it is a URL
/// (any scheme, "file:" included), an absolute path, a path whose ".."
/// leaves folder, or a file whose real path lies outside folder (through a
/// symbolic link); a name that is no regular file is refused too. A public
/// identifier found in the catalogue gives its file instead, wherever it
/// lies. A refused or missing entity gives null, so the reader passes it
/// over and reports it; a file that cannot be read throws
/// QelFileSystem::FileException from the parse.
///
/// The catalogue is a UTF-8 text file of lines `public-id<TAB>path`; blank
/// lines and lines starting with "#" are skipped. A relative path is taken
/// against the catalogue's own folder. The first line of a public
/// identifier counts.
/// \param folder The folder that files are read from (a path to a folder,
/// which must exist); NUL-terminated, copied.
/// \param catalogue The catalogue's path, or null for none; read once, here.
/// \param document The document's path relative to folder, whose relative
/// system identifiers (and bases) are taken against it; null for a document
/// directly in folder.
/// \return The resolver, holding the only reference.
/// \throws QelBase::InvalidArgumentException for a null folder.
/// \throws Olvex::Exception when folder is no folder ("No such folder:
/// 'PATH'.").
/// \throws QelFileSystem::FileException when the catalogue cannot be read.
/// \throws Olvex::Exception for a catalogue line without a tab
/// ("Invalid catalogue line N.").
OLVEX_API QelBase::ReturnPtrI<EntityResolver> CreateFileEntityResolver(const char* folder,
                                                                      const char* catalogue = nullptr,
                                                                      const char* document = nullptr);

} // namespace Olvex
