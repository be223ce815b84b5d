#pragma once

// The NEON scan kernel: the masks of a block sixteen bytes at a time, as the
// SSE2 kernel gives them, and the portable packing. Every 64-bit ARM
// processor has NEON; Debian's 32-bit ARM (armhf) build assumes only VFP,
// so the kernel's functions are compiled for NEON alone and can_run asks
// the host whether the processor has it (platform/processor_features.h).

#include <cstddef>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/scan_kernels.h"

#if defined(MORVALIN_NEON_KERNEL)
#include <arm_neon.h>

// What a function that runs NEON code is compiled for: NEON alone, when
// the build does not assume it.
#if defined(MORVALIN_NEON_ASSUMED)
#define MORVALIN_NEON_TARGET
#else
#define MORVALIN_NEON_TARGET __attribute__((target("fpu=neon")))
#endif

namespace morvalin::scan {

struct Neon {
  // Bit i of the result: byte i of the sixteen equals c. The lanes that
  // match keep the weight of their bit in their half; three pairwise sums
  // fold each half's eight into one byte, read lane by lane, so that no
  // order of bytes in memory is assumed.
  MORVALIN_NEON_TARGET static std::uint64_t equal(uint8x16_t bytes, char c) {
    static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t matches = vceqq_u8(bytes, vdupq_n_u8(static_cast<std::uint8_t>(c)));
    const uint8x16_t weighed = vandq_u8(matches, vld1q_u8(weights));
    uint8x8_t folded = vpadd_u8(vget_low_u8(weighed), vget_high_u8(weighed));
    folded = vpadd_u8(folded, folded);
    folded = vpadd_u8(folded, folded);
    return static_cast<std::uint64_t>(vget_lane_u8(folded, 0)) |
           (static_cast<std::uint64_t>(vget_lane_u8(folded, 1)) << 8);
  }
  MORVALIN_NEON_TARGET static ByteMasks masks(const char* from) {
    ByteMasks masks;
    for (unsigned i = 0; i < block; i += 16) {
      const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(from + i));
      masks.cr |= equal(bytes, text_byte::cr) << i;
      masks.lf |= equal(bytes, text_byte::lf) << i;
      masks.nul |= equal(bytes, text_byte::nul) << i;
      masks.end_of_file_mark |= equal(bytes, text_byte::end_of_file_mark) << i;
      masks.at_sign |= equal(bytes, text_byte::at_sign) << i;
      masks.capital_x |= equal(bytes, text_byte::capital_x) << i;
    }
    return masks;
  }
  static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    return pack_bytewise(to, from, keep);
  }
};

}  // namespace morvalin::scan

#endif  // MORVALIN_NEON_KERNEL
