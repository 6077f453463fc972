#pragma once

#include "Olvex/Source.h"
#include "Qel/QelBase.h"
#include "Qel/QelDataType.h"

#include <cstddef>

namespace Olvex {

class MemorySourceImpl;

// Cuts a document's input into the chunks the parser takes, the same for the
// push and the pull reader: a source's reads, or a string in slices.
class ChunkFeed {
public:
    struct Chunk {
        const void* data;
        unsigned long length;
        // The last chunk, maybe empty.
        bool final;
    };

    // The largest chunk the parser gets.
    static constexpr unsigned long sChunkSize = 64000;

    ChunkFeed();
    ChunkFeed(const ChunkFeed&) = delete;
    ChunkFeed& operator=(const ChunkFeed&) = delete;
    ~ChunkFeed();

    // Borrows source until the last chunk or the next Open.
    void Open(Source& source);
    // Borrows the NUL-terminated text likewise.
    void Open(const char* text);
    void Open(const wchar_t* text);

    // What the parser of the input is to be told: the encoding (null when the
    // bytes show it), the input bytes before the first chunk (a skipped
    // byte-order mark), and whether the encoding came from the bytes.
    const char* GetEncoding() const { return encoding; }
    unsigned long GetStartOffset() const { return startOffset; }
    bool IsEncodingFromBytes() const { return encodingFromBytes; }

    // The next chunk, read from the source when the last read is used up.
    Chunk Next();

private:
    template <class Character> Chunk NextSlice(const Character*& slice);

    Source* source;
    // The source again when its bytes lie in memory, read where they lie.
    MemorySourceImpl* memory;
    const char* text;
    const wchar_t* wideText;
    const char* encoding;
    unsigned long startOffset;
    bool encodingFromBytes;
    unsigned long readSize;
    QelBase::StrongPtr<QelDataType::Binary> block;
    unsigned long blockOffset;
};

} // namespace Olvex
