/*
 * Resolves external entities to files. A public identifier listed in the catalogue goes to its
 * listed file. Otherwise the system identifier, taken against the declaring entity's base and then
 * against the document's path, must name a regular file whose real path lies inside the folder.
 * The constructor fixes the folder's real path and reads the catalogue once; ResolveEntity only
 * reads these members afterwards. A refusal is a null source, not an exception.
 */
#include "Olvex/PrivateSource/FileEntityResolverImpl.h"

#include "Olvex/Exception.h"
#include "Olvex/PrivateSource/ExternalEntities.h"
#include "Qel/QelDataType.h"
#include "Qel/QelFileSystem.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

namespace Olvex {

namespace {

// The real path, or empty when there is none.
std::string RealPath(const std::string& path)
{
    // With a null buffer, realpath allocates the result, which is freed once copied; any failure,
    // such as a missing file, gives empty.
    char* const real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string result(real);
    std::free(real);
    return result;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // For example, "a/b.cat" gives "a", "/b.cat" gives "/", and "b.cat" gives ".".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

QelBase::ReturnPtrI<EntityResolver> CreateFileEntityResolver(const char* folder, const char* catalogue,
                                                             const char* document)
{
    return QelBase::ReturnPtrI<EntityResolver>(new FileEntityResolverImpl(folder, catalogue, document));
}

FileEntityResolverImpl::FileEntityResolverImpl(const char* folderPath, const char* cataloguePath,
                                               const char* documentPath)
    : document(documentPath ? documentPath : "")
{
    if (!folderPath)
        throw QelBase::ExceptionImpl<QelBase::InvalidArgumentException>(
            L"Olvex::CreateFileEntityResolver(): Null folder.");
    folder = RealPath(folderPath);
    struct stat status;
    // The folder must exist and be a directory once its links are resolved.
    if (folder.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        const QelBase::ReturnWString shown = QelBase::UTF8ToWideCharForDisplay(folderPath);
        const std::wstring message = L"No such folder: '" + std::wstring(shown.Get()) + L"'.";
        throw QelBase::ExceptionImpl<Olvex::Exception>(message.c_str());
    }
    // folder never ends in '/' unless it is the root itself.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (cataloguePath)
        ReadCatalogue(cataloguePath);
}

void FileEntityResolverImpl::ReadCatalogue(const char* path)
{
    // The whole catalogue is read in 64 KiB blocks until a read returns zero bytes.
    const QelBase::StrongPtr<QelFileSystem::ReadableFile> file(QelFileSystem::OpenReadableFile(path));
    const QelBase::StrongPtr<QelDataType::Binary> block(QelDataType::CreateBinary(64 * 1024, nullptr));
    std::string text;
    do {
        file->Read(*block, false);
        text.append(static_cast<const char*>(block->GetData()), block->GetSize());
    } while (block->GetSize() > 0);
    const std::string base = FolderOf(path);
    std::size_t lineNumber = 0;
    // Each line is "public identifier, tab, path". Blank lines and lines starting with '#' are
    // skipped, and CR LF endings are accepted. A relative path is taken against the catalogue's
    // folder, so "dtd/x.dtd" in "cat/list" becomes "cat/dtd/x.dtd".
    for (std::size_t start = 0; start < text.size();) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        std::string line = text.substr(start, stop - start);
        start = stop + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        // A line without a tab, or with an empty identifier or path, is an error; the line number
        // counts from 1 and includes skipped lines.
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
            const std::wstring message = L"Invalid catalogue line " + std::to_wstring(lineNumber) + L".";
            throw QelBase::ExceptionImpl<Olvex::Exception>(message.c_str());
        }
        const std::string target = line.substr(tab + 1);
        // emplace keeps the first entry for a repeated public identifier.
        catalogue.emplace(line.substr(0, tab), target[0] == '/' ? target : base + "/" + target);
    }
}

QelBase::ReturnPtrI<Source> FileEntityResolverImpl::ResolveEntity(const char*, const char* publicId,
                                                                 const char* systemId, const char* base)
{
    // Catalogue targets need not be inside the folder, only regular files. When the target is
    // missing, resolution falls back to the system identifier.
    if (publicId) {
        const auto found = catalogue.find(publicId);
        if (found != catalogue.end() && IsRegularFile(found->second))
            return CreateFileSource(found->second.c_str());
    }
    // For example, document "doc/main.xml", an empty base and "ent/a.ent" give "doc/ent/a.ent". An
    // absolute or scheme result makes PathInFolder return empty.
    const std::string inFolder = PathInFolder(
        ExternalEntities::Combine(document, ExternalEntities::Combine(base ? base : "", systemId ? systemId : "")));
    if (inFolder.empty())
        return QelBase::ReturnPtrI<Source>(nullptr);
    const std::string path = folder + "/" + inFolder;
    const std::string real = RealPath(path);
    // The real path must start with folder followed by '/', so a folder "/d/x" does not admit
    // "/d/xy/f". Links pointing out of the folder are already resolved by realpath.
    const bool inside = real.size() > folder.size() && real.compare(0, folder.size(), folder) == 0
        && (folder == "/" || real[folder.size()] == '/');
    if (!inside || !IsRegularFile(real))
        return QelBase::ReturnPtrI<Source>(nullptr);
    return CreateFileSource(real.c_str());
}

std::string FileEntityResolverImpl::PathInFolder(const std::string& identifier)
{
    const std::size_t schemeEnd = identifier.find_first_of(":/?#");
    // Unlike Combine, this refuses a ':' in first place too, as in ":x".
    if (identifier.empty() || identifier[0] == '/' || (schemeEnd != std::string::npos && identifier[schemeEnd] == ':'))
        return std::string();
    std::vector<std::string> segments;
    // The bound includes size, so the last segment is taken before start passes the end.
    for (std::size_t start = 0; start <= identifier.size();) {
        std::size_t slash = identifier.find('/', start);
        if (slash == std::string::npos)
            slash = identifier.size();
        const std::string segment = identifier.substr(start, slash - start);
        start = slash + 1;
        // A ".." above the folder's top refuses the whole identifier. For example, "a/../../b" is
        // refused, while "a/./b//c" gives "a/b/c".
        if (segment == "..") {
            if (segments.empty())
                return std::string();
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
    }
    std::string path;
    for (const std::string& segment : segments)
        path += (path.empty() ? "" : "/") + segment;
    // This is empty when only "." or empty segments remain, such as "./", which also refuses.
    return path;
}

} // namespace Olvex
