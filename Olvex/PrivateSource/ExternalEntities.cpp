/*
 * Reads an external entity whole through the resolver, decodes it to text and takes off its text
 * declaration, recording where the remaining text starts. Read asks the resolver for a source,
 * drains a ChunkFeed into one byte string until the allowance is passed or the final chunk
 * arrives, then decodes it in a single XMLBuffer call and hands the result to ReadTextDeclaration.
 * An exception from the resolver or its source sets callerError and passes through unchanged.
 * Errors found while decoding or in the declaration go through RethrowNamed, which appends the
 * entity, line and column once and sets named, so that handlers of enclosing entities rethrow the
 * message as it is.
 */
#include "Olvex/PrivateSource/ExternalEntities.h"

#include "Olvex/Encodings.h"
#include "Olvex/PrivateSource/ChunkFeed.h"
#include "Olvex/PrivateSource/XMLBuffer.h"

#include <cctype>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace Olvex {

namespace {

[[noreturn]] void ThrowError(const wchar_t* message) { throw QelBase::ExceptionImpl<Olvex::Exception>(message); }

[[noreturn]] void ThrowInvalidTextDeclaration() { ThrowError(L"Invalid text declaration."); }

// Line and column after text, from the line and column where it starts: a
// line ends at LF, at CR, or at CR LF; a column counts characters.
void Advance(const char* p, const char* end, unsigned long long& line, unsigned long long& column)
{
    for (; p < end; ++p) {
        if (*p == '\n' || *p == '\r') {
            // A CR LF pair counts as one line end; a CR as the last byte counts alone.
            if (*p == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The strict reading of a text declaration's body, between "<?xml" and
// "?>": an optional version, then the encoding, each after white space. An
// XML 1.0 document may not refer to an entity of another version (an
// erratum of the second edition), so the version is "1.0".
bool IsTextDeclaration(const char* p, const char* end)
{
    // Attribute names in the order met, checked at the end against the two sequences allowed; a
    // repeated name or a wrong order fails there.
    std::vector<std::string> names;
    for (;;) {
        const char* spaceStart = p;
        while (p < end && IsSpace(*p))
            ++p;
        // Trailing white space or an empty body ends the loop; an empty body leaves names empty,
        // which the final test refuses.
        if (p == end)
            break;
        // Each attribute must follow at least one white-space character.
        if (p == spaceStart)
            return false;
        const char* nameStart = p;
        // Names are runs of lowercase letters; an empty or other name fails either the '=' test or
        // the name match below.
        while (p < end && *p >= 'a' && *p <= 'z')
            ++p;
        const std::string name(nameStart, p);
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end || *p != '=')
            return false;
        ++p;
        while (p < end && IsSpace(*p))
            ++p;
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        const char* valueStart = p;
        while (p < end && *p != quote)
            ++p;
        if (p == end)
            return false;
        // The value runs to the matching quote; p then steps past that quote.
        const std::string value(valueStart, p++);
        if (name == "version") {
            if (value != "1.0")
                return false;
        } else if (name == "encoding") {
            // An encoding name is a letter followed by letters, digits, '.', '_' or '-'.
            if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))
                || value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")
                       != std::string::npos)
                return false;
        } else {
            return false;
        }
        names.push_back(name);
    }
    // The version, if present, must come before the encoding; "standalone" and any other name were
    // refused above.
    return names == std::vector<std::string>{"encoding"} || names == std::vector<std::string>{"version", "encoding"};
}

} // namespace

bool ExternalEntities::Read(const std::string& name, const std::string* publicId, const std::string& systemId,
                            const std::string& base, unsigned long long allowance, Text& text)
{
    // What the caller's code throws is marked as such before it leaves.
    QelBase::SmartPtrI<Source> source;
    ChunkFeed feed;
    std::string bytes;
    try {
        source = resolver->ResolveEntity(name.c_str(), publicId ? publicId->c_str() : nullptr, systemId.c_str(),
                                         base.c_str());
        // A null source gives false without touching text.
        if (!source)
            return false;
        feed.Open(*source);
        for (;;) {
            const ChunkFeed::Chunk chunk = feed.Next();
            // Each chunk is appended before the size test, so the loop stops on the first chunk
            // that passes the allowance. For example, with an allowance of 100 and chunks of 64
            // bytes, it stops after the second chunk at 128 bytes.
            bytes.append(static_cast<const char*>(chunk.data), chunk.length);
            if (bytes.size() > allowance)
                break;
            if (chunk.final)
                break;
        }
    } catch (...) {
        // From now on, RethrowNamed passes every error through unchanged.
        callerError = true;
        throw;
    }
    // This is tested outside the try block so that the error is not marked as the caller's own.
    if (bytes.size() > allowance)
        ThrowError(L"Entity expansion is too large.");
    text.systemId = Combine(base, systemId);
    text.line = 1;
    text.column = 1;
    // The buffer decodes the whole input in one call, which never suspends.
    // Too short for a mark or a declaration, which detection needs.
    const char* const encoding = !feed.GetEncoding() && bytes.size() < 4 ? ENCODING_UTF8 : feed.GetEncoding();
    std::jmp_buf unused;
    XMLBuffer buffer(unused, encoding);
    buffer.RequireWellFormedness(strict);
    buffer.NormalizeLineEnds(normalizeLineEnds);
    buffer.ApplyDeclaredEncoding(true, decoders);
    try {
        // With empty input no chunk is appended, but the two checks below still run.
        if (!bytes.empty())
            buffer.AppendChunk(bytes.data(), static_cast<unsigned long>(bytes.size()), true);
        buffer.RaiseDeferredError();
        buffer.RaiseIncompleteCharacter();
    } catch (const Exception& error) {
        // The error is placed where decoding stopped.
        RethrowNamed(error, text.systemId, buffer.DecodedEndLocation());
    }
    text.text.assign(buffer.Unread(), buffer.UnreadLength());
    // A maximumTokenSize of zero sets no limit.
    if (maximumTokenSize && text.text.size() > maximumTokenSize)
        ThrowError(L"Token is longer than the maximum size.");
    try {
        ReadTextDeclaration(text);
    } catch (const Exception& error) {
        // Declaration errors are placed at the start of the entity.
        RethrowNamed(error, text.systemId, Location{1, 1, 0});
    }
    return true;
}

// Leniently a declaration is only taken off, up to its "?>".
void ExternalEntities::ReadTextDeclaration(Text& text) const
{
    const std::string& all = text.text;
    // "<?xml" must be followed by white space, so "<?xml-stylesheet" is left as it is.
    if (all.size() < 6 || all.compare(0, 5, "<?xml") != 0 || !IsSpace(all[5]))
        return;
    // The first "?>" ends the declaration; without one it is an error even when not strict.
    const std::size_t close = all.find("?>");
    if (close == std::string::npos)
        ThrowInvalidTextDeclaration();
    if (strict && !IsTextDeclaration(all.data() + 5, all.data() + close))
        ThrowInvalidTextDeclaration();
    Advance(all.data(), all.data() + close + 2, text.line, text.column);
    text.text.erase(0, close + 2);
}

std::string ExternalEntities::Combine(const std::string& base, const std::string& systemId)
{
    const std::size_t schemeEnd = systemId.find_first_of(":/?#");
    const bool scheme = schemeEnd != std::string::npos && schemeEnd > 0 && systemId[schemeEnd] == ':'
        && std::isalpha(static_cast<unsigned char>(systemId[0]));
    if (scheme || (!systemId.empty() && systemId[0] == '/'))
        return systemId;
    const std::size_t slash = base.rfind('/');
    // For example, base "dir/doc.xml" with "ent.xml" gives "dir/ent.xml", and an empty systemId
    // gives "dir/". A base without '/' leaves systemId alone.
    return slash == std::string::npos ? systemId : base.substr(0, slash + 1) + systemId;
}

Location ExternalEntities::Locate(const std::string& text, unsigned long long line, unsigned long long column,
                                  std::size_t offset)
{
    // The offset returned is the offset into text, unchanged; only line and column advance.
    Location at{line, column, offset};
    Advance(text.data(), text.data() + offset, at.line, at.column);
    return at;
}

void ExternalEntities::RethrowNamed(const Exception& error, const std::string& systemId, const Location& at)
{
    // This must run inside a catch handler: a bare throw rethrows the exception being handled.
    if (named || callerError)
        throw;
    named = true;
    const QelBase::ReturnWString id = QelBase::UTF8ToWideCharForDisplay(systemId.c_str());
    const std::wstring message = std::wstring(error.GetMessage()) + L" In '" + id.Get() + L"' at line "
        + std::to_wstring(at.line) + L", column " + std::to_wstring(at.column) + L".";
    ThrowError(message.c_str());
}

} // namespace Olvex
