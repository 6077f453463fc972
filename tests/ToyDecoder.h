#pragma once

#include "Olvex/Decoder.h"
#include "Qel/QelSynch.h"

#include <cstring>

namespace OlvexTest {

// "x-toy", a multi-byte encoding for tests: a byte below 0x80 is itself; a
// lead byte 0x80-0xBF and any byte after it are U+4E00 + (lead - 0x80) * 256
// + byte; "~~" is a shift sequence that gives nothing (and counts with the
// next character); a byte from 0xC0 up is undefined.
class ToyDecoder : public Olvex::Decoder, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    bool Decode(const char* bytes, unsigned long length, unsigned int* characters, unsigned char* lengths,
                unsigned long capacity, unsigned long& consumed, unsigned long& count) override
    {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes);
        consumed = 0;
        count = 0;
        unsigned shift = 0;
        while (consumed < length && count < capacity) {
            const unsigned char lead = p[consumed];
            if (lead == '~') {
                if (consumed + 2 > length)
                    return true;
                shift += 2;
                consumed += 2;
                continue;
            }
            if (lead >= 0xC0)
                return false;
            const unsigned size = lead < 0x80 ? 1 : 2;
            if (consumed + size > length)
                return true;
            characters[count] = size == 1 ? lead : 0x4E00 + (lead - 0x80u) * 256 + p[consumed + 1];
            lengths[count++] = static_cast<unsigned char>(size + shift);
            consumed += size;
            shift = 0;
        }
        return true;
    }
};

class ToyDecoderFactory : public Olvex::DecoderFactory, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    QelBase::ReturnPtrI<Olvex::Decoder> CreateDecoder(const char* name) override
    {
        return QelBase::ReturnPtrI<Olvex::Decoder>(std::strcmp(name, "x-toy") == 0 ? new ToyDecoder : nullptr);
    }
};

} // namespace OlvexTest
