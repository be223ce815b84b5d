#pragma once

// The NEON scan kernel: the bits of a block sixteen bytes at a time, as the
// SSE2 kernel gives them. Every 64-bit ARM processor has NEON; on 32-bit ARM
// (armhf) the build assumes no NEON, the kernel's functions are compiled for
// it alone, and can_run asks the host whether the processor has it.

#include <cstddef>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/scan_kernels.h"

#if defined(MORVALIN_NEON_KERNEL)
#include <arm_neon.h>

// What a function that runs NEON code is compiled for.
#if defined(__aarch64__)
#define MORVALIN_NEON_TARGET
#else
#define MORVALIN_NEON_TARGET __attribute__((target("fpu=neon")))
#endif

namespace morvalin::scan::neon {

// Byte i of a lane's sixteen stands for bit i % 8 of its half's byte of the
// mask.
MORVALIN_NEON_TARGET inline std::uint64_t mask16(uint8x16_t lanes) {
  static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                               1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weighed = vandq_u8(lanes, vld1q_u8(weights));
  // Three pairwise sums fold each half's eight bytes into one: byte 0 is
  // bits 0-7, byte 1 bits 8-15. Read byte by byte, whatever the byte order.
  uint8x8_t folded = vpadd_u8(vget_low_u8(weighed), vget_high_u8(weighed));
  folded = vpadd_u8(folded, folded);
  folded = vpadd_u8(folded, folded);
  return static_cast<std::uint64_t>(vget_lane_u8(folded, 0)) |
         (static_cast<std::uint64_t>(vget_lane_u8(folded, 1)) << 8);
}

MORVALIN_NEON_TARGET inline uint8x16_t load(const char* from) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(from));
}

MORVALIN_NEON_TARGET inline uint8x16_t equal(uint8x16_t bytes, char c) {
  return vceqq_u8(bytes, vdupq_n_u8(static_cast<std::uint8_t>(c)));
}

}  // namespace morvalin::scan::neon

namespace morvalin::scan {

struct Neon {
  // The bits of sixteen bytes, placed at `offset` in the block's.
  MORVALIN_NEON_TARGET static void add_bits16(BlockBits& bits, const char* from,
                                                unsigned offset) {
    using neon::equal;
    const uint8x16_t before = neon::load(from - 1);
    const uint8x16_t here = neon::load(from);
    const uint8x16_t after = neon::load(from + 1);
    const uint8x16_t cr = equal(here, text_byte::cr);
    const uint8x16_t lf = equal(here, text_byte::lf);
    const uint8x16_t markers =
        vandq_u8(equal(here, text_byte::at_sign), equal(after, text_byte::capital_x));
    const uint8x16_t stops =
        vorrq_u8(equal(here, text_byte::nul), equal(here, text_byte::end_of_file_mark));
    const uint8x16_t lone_cr = vbicq_u8(cr, equal(after, text_byte::lf));
    const uint8x16_t lone_lf = vbicq_u8(lf, equal(before, text_byte::cr));
    const uint8x16_t joined = vandq_u8(markers, equal(before, text_byte::at_sign));
    bits.markers |= neon::mask16(markers) << offset;
    bits.ends |= neon::mask16(vorrq_u8(cr, lf)) << offset;
    bits.lf |= neon::mask16(lf) << offset;
    bits.irregular |= neon::mask16(vorrq_u8(vorrq_u8(stops, joined), vorrq_u8(lone_cr, lone_lf)))
                      << offset;
  }
  MORVALIN_NEON_TARGET static BlockBits bits(const char* from) {
    BlockBits bits;
    for (unsigned i = 0; i < block; i += 16) {
      add_bits16(bits, from + i, i);
    }
    return bits;
  }
  static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    return pack_bytewise(to, from, keep);
  }
};

}  // namespace morvalin::scan

#endif  // MORVALIN_NEON_KERNEL
