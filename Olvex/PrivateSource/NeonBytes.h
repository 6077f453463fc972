#pragma once

// The few operations that the NEON forms of the byte scans share, for 64-bit
// ARM, where NEON is always there and needs no check at run time. Each scan
// keeps its NEON form beside its SSE2 one, under OLVEX_NEON, which this
// header defines; elsewhere it defines nothing.
//
// NEON has no instruction that gathers one bit from each byte, as SSE2's
// movemask does. A scan that only needs the first byte found takes four bits
// a byte from one narrowing shift (Nibbles); one that shifts or cuts the mask
// by byte positions takes the true bit mask (Bits), a few instructions more.

#if defined(__aarch64__) && defined(__ARM_NEON)
# include <arm_neon.h>

# include <cstddef>
# include <cstdint>

# define OLVEX_NEON 1

namespace Olvex {

namespace NeonBytes {

inline uint8x16_t Load(const void* p) { return vld1q_u8(static_cast<const std::uint8_t*>(p)); }
inline void Store(void* p, uint8x16_t bytes) { vst1q_u8(static_cast<std::uint8_t*>(p), bytes); }

// 0xFF in each byte of bytes that equals byte, else 0.
inline uint8x16_t Equal(uint8x16_t bytes, char byte)
{
    return vceqq_u8(bytes, vdupq_n_u8(static_cast<std::uint8_t>(byte)));
}

// Bits 4i to 4i + 3 are set when byte i of hits is 0xFF; 0 when none is.
inline std::uint64_t Nibbles(uint8x16_t hits)
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
}

// The first byte that Nibbles found; nibbles must not be 0.
inline unsigned FirstByte(std::uint64_t nibbles) { return static_cast<unsigned>(__builtin_ctzll(nibbles)) / 4; }

// Bit i is set when byte i of hits is 0xFF: the movemask of SSE2.
inline unsigned Bits(uint8x16_t hits)
{
    static constexpr std::uint8_t sWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(hits, vld1q_u8(sWeights));
    return vaddv_u8(vget_low_u8(bits)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
}

// The sum of the sixteen byte counters, which cannot overflow the result.
inline std::size_t Sum(uint8x16_t counters) { return vaddlvq_u8(counters); }

} // namespace NeonBytes

} // namespace Olvex

#endif
