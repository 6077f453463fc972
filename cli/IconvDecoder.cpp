#include "IconvDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <iconv.h>

namespace OlvexTool {

namespace {

// One character at a time, so that each gets the number of bytes it took:
// the output has room for one UTF-32 unit, and iconv stops after it.
class IconvDecoder : public Olvex::Decoder, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    explicit IconvDecoder(iconv_t conversion) : conversion(conversion) { }
    ~IconvDecoder() override { iconv_close(conversion); }

    bool Decode(const char* bytes, unsigned long length, unsigned int* characters, unsigned char* lengths,
                unsigned long capacity, unsigned long& consumed, unsigned long& count) override
    {
        char* in = const_cast<char*>(bytes);
        std::size_t inLeft = length;
        // Bytes of shift sequences, which count with the character after them.
        unsigned long shift = 0;
        consumed = 0;
        count = 0;
        while (inLeft > 0 && count < capacity) {
            unsigned char unit[4];
            char* out = reinterpret_cast<char*>(unit);
            std::size_t outLeft = sizeof unit;
            const char* start = in;
            const std::size_t result = iconv(conversion, &in, &inLeft, &out, &outLeft);
            const auto used = static_cast<unsigned long>(in - start);
            consumed += used;
            if (outLeft == 0) {
                characters[count] = unit[0] | unsigned(unit[1]) << 8 | unsigned(unit[2]) << 16 | unsigned(unit[3]) << 24;
                lengths[count++] = static_cast<unsigned char>(std::min<unsigned long>(used + shift, 255));
                shift = 0;
                continue;
            }
            shift += used;
            if (result != static_cast<std::size_t>(-1))
                break;
            // EINVAL: a character that the next bytes complete.
            return errno == EINVAL;
        }
        return true;
    }

private:
    iconv_t conversion;
};

class IconvDecoderFactory : public Olvex::DecoderFactory, public QelSynch::ReferenceCountedImpl<unsigned int> {
public:
    QelBase::ReturnPtrI<Olvex::Decoder> CreateDecoder(const char* name) override
    {
        // Only what an XML encoding name may hold: iconv would read "//" in
        // a name as a request of its own.
        for (const char* p = name; *p; ++p) {
            const char c = *p;
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
                  || c == '-'))
                return QelBase::ReturnPtrI<Olvex::Decoder>(nullptr);
        }
        const iconv_t conversion = iconv_open("UTF-32LE", name);
        if (conversion == reinterpret_cast<iconv_t>(-1))
            return QelBase::ReturnPtrI<Olvex::Decoder>(nullptr);
        return QelBase::ReturnPtrI<Olvex::Decoder>(new IconvDecoder(conversion));
    }
};

} // namespace

QelBase::ReturnPtrI<Olvex::DecoderFactory> CreateIconvDecoderFactory()
{
    return QelBase::ReturnPtrI<Olvex::DecoderFactory>(new IconvDecoderFactory);
}

} // namespace OlvexTool
