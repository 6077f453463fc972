#pragma once

#include "Olvex/Decoder.h"
#include "Olvex/EntityResolver.h"
#include "Olvex/Exception.h"
#include "Olvex/Location.h"
#include "Qel/QelBase.h"

#include <cstddef>
#include <string>

namespace Olvex {

// The reading of external entities through the caller's resolver: asking it
// for an entity, reading the source it gives whole within the limits,
// decoding it to UTF-8 in the encoding its byte-order mark or text
// declaration names (XML 1.0 4.3), with line ends normalized as the
// document's are, and taking the text declaration off. It also names the
// entity, line and column of an error found in such text, once, on the way
// out. A parser makes one only when it has a resolver; without one nothing
// here runs.
class ExternalEntities {
public:
    ExternalEntities(EntityResolver& resolver, DecoderFactory* decoders, bool strict, bool normalizeLineEnds,
                     std::size_t maximumTokenSize)
        : resolver(&resolver), decoders(decoders), strict(strict), normalizeLineEnds(normalizeLineEnds),
          maximumTokenSize(maximumTokenSize)
    {
    }

    // An entity's text after its text declaration, its system identifier
    // taken against its base, and where the text starts in the entity.
    struct Text {
        std::string text;
        std::string systemId;
        unsigned long long line = 1;
        unsigned long long column = 1;
    };

    // Asks for the entity and reads it into text. False when the resolver
    // gives none. Throws "Entity expansion is too large." past allowance
    // bytes of input, and "Token is longer than the maximum size." past the
    // maximum token size of text.
    bool Read(const std::string& name, const std::string* publicId, const std::string& systemId,
              const std::string& base, unsigned long long allowance, Text& text);

    // A relative system identifier taken against the identifier of the
    // entity that declares it, as a relative path is: one with a scheme or
    // a leading "/" stands alone, another replaces what follows base's last
    // "/".
    static std::string Combine(const std::string& base, const std::string& systemId);

    // Where offset bytes into text, which starts at line and column of its
    // entity, lie in the entity.
    static Location Locate(const std::string& text, unsigned long long line, unsigned long long column,
                           std::size_t offset);
    // Where a place that a parser of such text found (from line 1, column
    // 1) lies in the entity.
    static Location Within(unsigned long long line, unsigned long long column, const Location& at)
    {
        return Location{at.line + line - 1, at.line == 1 ? at.column + column - 1 : at.column, at.offset};
    }

    // In a handler of an Olvex::Exception that reading text found at the
    // place given: throws it again, its message followed by the entity's
    // system identifier, line and column, unless an entity within already
    // named itself, or the resolver or its source threw it.
    [[noreturn]] void RethrowNamed(const Exception& error, const std::string& systemId, const Location& at);

private:
    void ReadTextDeclaration(Text& text) const;

    QelBase::SmartPtrI<EntityResolver> resolver;
    DecoderFactory* decoders;
    bool strict;
    bool normalizeLineEnds;
    std::size_t maximumTokenSize;
    // Whether the error on its way out is named already, or is the
    // resolver's or its source's own, to reach the caller unchanged.
    bool named = false;
    bool callerError = false;
};

} // namespace Olvex
