#pragma once

#include "Olvex/PrivateSource/EventSink.h"

#include <cstddef>

namespace Olvex {

// Character data in pieces of a bounded size: the size, whether the run
// being read has gone out in part already, and where a run is cut. A piece
// ends before a byte that starts a character, so that no UTF-8 character is
// split between calls. The parser calls it for the runs it gathers or finds
// whole, and says what each piece's delivery is; it reports nothing itself.
class TextPieces {
public:
    // 0: one call per run.
    void SetSize(std::size_t bytes) { size = bytes; }
    std::size_t Size() const { return size; }

    // Some of the current run of text has gone out in pieces already.
    bool RunStarted() const { return runStarted; }
    void SetRunStarted(bool started) { runStarted = started; }

    // The length of the piece that starts text of length bytes.
    std::size_t PieceLength(const char* data, std::size_t length) const;

    // Hands text to deliver in pieces, each terminated in place for its call
    // as whole tokens are: all of it with whole set, otherwise only pieces
    // that leave something behind. Returns the bytes handed over.
    template <class Call> std::size_t Deliver(char* data, std::size_t length, bool whole, Call deliver) const
    {
        std::size_t delivered = 0;
        while (whole ? delivered < length : length - delivered > size) {
            const std::size_t piece = PieceLength(data + delivered, length - delivered);
            if (!whole && piece == length - delivered)
                break;
            CallTerminated(data + delivered, piece, deliver);
            delivered += piece;
        }
        return delivered;
    }

private:
    std::size_t size = 0;
    bool runStarted = false;
};

} // namespace Olvex
