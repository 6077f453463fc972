#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

namespace Olvex {

// A hash of names taken from a document, keyed with a random key drawn when
// it is first needed, for the hash tables that such names fill: without the
// key, a document could bring names that all fall in one bucket and make
// every lookup walk them all. It is SipHash-1-3 (Aumasson and Bernstein),
// whose output cannot be predicted without the key; a table uses it only
// once it holds more names than a few comparisons would cover.
class KeyedHash {
public:
    KeyedHash() : k0(0), k1(0), keyed(false) { }

    std::uint64_t operator()(const char* data, std::size_t length) const
    {
        if (!keyed)
            DrawKey();
        std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
        std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
        std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
        std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
        const auto round = [&] {
            v0 += v1;
            v1 = Rotate(v1, 13) ^ v0;
            v0 = Rotate(v0, 32);
            v2 += v3;
            v3 = Rotate(v3, 16) ^ v2;
            v0 += v3;
            v3 = Rotate(v3, 21) ^ v0;
            v2 += v1;
            v1 = Rotate(v1, 17) ^ v2;
            v2 = Rotate(v2, 32);
        };
        const char* const end = data + (length & ~std::size_t{7});
        for (; data != end; data += 8) {
            std::uint64_t m;
            std::memcpy(&m, data, 8);
            v3 ^= m;
            round();
            v0 ^= m;
        }
        std::uint64_t last = static_cast<std::uint64_t>(length) << 56;
        for (std::size_t i = 0; i < (length & 7); ++i)
            last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
        v3 ^= last;
        round();
        v0 ^= last;
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
    static std::uint64_t Rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

    // Drawn at the first hash, not at construction: most documents never
    // fill a table, and drawing may cost a system call.
    void DrawKey() const
    {
        std::random_device device;
        k0 = (std::uint64_t{device()} << 32) ^ device();
        k1 = (std::uint64_t{device()} << 32) ^ device();
        keyed = true;
    }

    mutable std::uint64_t k0;
    mutable std::uint64_t k1;
    mutable bool keyed;
};

} // namespace Olvex
