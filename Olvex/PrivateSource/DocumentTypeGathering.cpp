// The gathering of a document type declaration's text up to its end (see
// DocumentTypeGathering.h): a small machine over the parts of the
// declaration that may hold a ">" of their own, run again from its start
// whenever the buffer jumps back for more input.

#include "Olvex/PrivateSource/DocumentTypeGathering.h"

namespace Olvex {

// The ">" that ends the declaration is consumed but not appended to text, while every other
// character read, quotes included, is.
DocumentTypeGathering::Outcome DocumentTypeGathering::Gather(XMLBuffer& buffer, std::string& text,
                                                             std::size_t maximumSize)
{
    for (;;) {
        // The size is checked only before each step, so text may pass maximumSize by what one step
        // appended, a whole literal included, before TOO_LONG is returned.
        if (text.size() > maximumSize)
            return Outcome::TOO_LONG;
        // context stays LITERAL until the closing quote is consumed, so a call taken up after a
        // jump back reads on in the literal.
        if (context == LITERAL) {
            buffer.GetDelimitedCharacters(text, quote);
            text += quote;
            buffer.Advance(1);
            context = contextAfterLiteral;
            continue;
        }
        const char c = buffer.PeekCharacter(0);
        std::size_t length = 1;
        unsigned char next = context;
        switch (context) {
        case OUTSIDE_SUBSET:
            if (c == '>') {
                buffer.Advance(1);
                return Outcome::WHOLE;
            }
            if (c == '[')
                next = SUBSET;
            break;
        case SUBSET:
            if (c == ']') {
                next = OUTSIDE_SUBSET;
            } else if (c == '<') {
                // "<?" and "<!--" are taken whole, so their inner ">" and quotes are read in their
                // own part: in "<!-- a > b -->" the first ">" ends nothing.
                if (buffer.PeekCharacter(1) == '?') {
                    length = 2;
                    next = PROCESSING_INSTRUCTION;
                } else if (buffer.PeekCharacter(1) == '!' && buffer.PeekCharacter(2) == '-'
                           && buffer.PeekCharacter(3) == '-') {
                    length = 4;
                    next = COMMENT;
                } else {
                    next = MARKUP_DECLARATION;
                }
            }
            break;
        case MARKUP_DECLARATION:
            if (c == '>')
                next = SUBSET;
            break;
        case COMMENT:
            if (c == '-' && buffer.PeekCharacter(1) == '-' && buffer.PeekCharacter(2) == '>') {
                length = 3;
                next = SUBSET;
            }
            break;
        case PROCESSING_INSTRUCTION:
            if (c == '?' && buffer.PeekCharacter(1) == '>') {
                length = 2;
                next = SUBSET;
            }
            break;
        }
        // This runs after the switch, so a quote overrides its choice; in comments and processing
        // instructions quotes stay plain characters.
        if ((c == '"' || c == '\'') && (context == OUTSIDE_SUBSET || context == MARKUP_DECLARATION)) {
            quote = c;
            contextAfterLiteral = context;
            next = LITERAL;
        }
        // The characters are peeked before any is consumed, so a jump back for more input repeats
        // this step whole on the next call.
        for (std::size_t i = 0; i < length; ++i)
            text += buffer.PeekCharacter(i);
        buffer.Advance(length);
        context = next;
    }
}

} // namespace Olvex
