#include "Olvex/PrivateSource/ChunkFeed.h"

#include "Olvex/Encodings.h"
#include "Olvex/PrivateSource/FileSourceImpl.h"
#include "Olvex/PrivateSource/MemorySourceImpl.h"
#include "Olvex/PrivateSource/SkippingSource.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace Olvex {

namespace {

// A file is read in larger blocks, which spares system calls, and parsed in
// chunks of the usual size, which stay in the cache.
constexpr unsigned long sFileReadSize = 4 * ChunkFeed::sChunkSize;

std::size_t LengthUpTo(const char* text, std::size_t maximum) { return strnlen(text, maximum); }
std::size_t LengthUpTo(const wchar_t* text, std::size_t maximum) { return wcsnlen(text, maximum); }

} // namespace

ChunkFeed::ChunkFeed()
    : source(nullptr), memory(nullptr), text(nullptr), wideText(nullptr), encoding(nullptr), startOffset(0), encodingFromBytes(true),
      readSize(0), blockOffset(0)
{
}

ChunkFeed::~ChunkFeed() = default;

void ChunkFeed::Open(Source& input)
{
    auto* skipping = dynamic_cast<SkippingSource*>(&input);
    source = &input;
    memory = skipping ? skipping->GetMemorySource() : nullptr;
    text = nullptr;
    wideText = nullptr;
    startOffset = skipping ? skipping->GetSkippedLength() : 0;
    encoding = input.GetEncoding();
    // A byte-order mark, or detection, read the encoding off the bytes; a
    // source that names it without a mark brings outside information.
    encodingFromBytes = !encoding || startOffset > 0;
    if (memory)
        return;
    const unsigned long size = dynamic_cast<const FileSourceImpl*>(&input) ? sFileReadSize : sChunkSize;
    if (!block.Get() || readSize != size) {
        block.Reset(QelDataType::CreateBinary(size, nullptr));
        readSize = size;
    }
    block->SetSize(0);
    blockOffset = 0;
}

void ChunkFeed::Open(const char* input)
{
    source = nullptr;
    memory = nullptr;
    text = input;
    wideText = nullptr;
    encoding = ENCODING_UTF8;
    startOffset = 0;
    encodingFromBytes = true;
}

// The characters go to the parser as they lie in memory; the buffer takes the
// byte order from the first one.
void ChunkFeed::Open(const wchar_t* input)
{
    source = nullptr;
    memory = nullptr;
    text = nullptr;
    wideText = input;
    encoding = sizeof(wchar_t) == 2 ? ENCODING_UTF16 : ENCODING_UTF32;
    startOffset = 0;
    encodingFromBytes = false;
}

// Strings go to the parser in slices the size of a source's chunks: the text
// the parser works on then stays in the processor's cache, where one chunk of
// the whole string would be copied and read back from memory. How the input
// is cut changes neither events nor errors.
template <class Character> ChunkFeed::Chunk ChunkFeed::NextSlice(const Character*& slice)
{
    constexpr std::size_t sliceLength = sChunkSize / sizeof(Character);
    const std::size_t length = LengthUpTo(slice, sliceLength);
    const Chunk chunk{slice, static_cast<unsigned long>(length * sizeof(Character)), length < sliceLength};
    slice += length;
    return chunk;
}

ChunkFeed::Chunk ChunkFeed::Next()
{
    if (text)
        return NextSlice(text);
    if (wideText)
        return NextSlice(wideText);
    // Bytes in memory go to the parser where they lie, in the chunks that
    // reading them into a buffer would give.
    if (memory) {
        unsigned long count;
        const void* bytes = memory->ReadInPlace(sChunkSize, count);
        return Chunk{bytes, count, count == 0};
    }
    if (blockOffset == block->GetSize()) {
        source->ReadBytes(*block);
        blockOffset = 0;
        if (block->GetSize() == 0)
            return Chunk{block->GetData(), 0, true};
    }
    const unsigned long length = std::min(sChunkSize, block->GetSize() - blockOffset);
    const Chunk chunk{static_cast<const char*>(block->GetData()) + blockOffset, length, false};
    blockOffset += length;
    return chunk;
}

} // namespace Olvex
