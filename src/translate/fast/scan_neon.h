#pragma once

// The NEON scan kernel: the masks of a block sixteen bytes at a time, in the
// SSE2 kernel's loop, and the packing by table: one lookup of sixteen bytes
// (vqtbl1q_u8) on 64-bit ARM, of eight (vtbl1_u8) on 32-bit ARM. Every 64-bit ARM
// processor has NEON; Debian's 32-bit ARM (armhf) build assumes only VFP,
// so the kernel's functions are compiled for NEON alone and can_run asks
// the host whether the processor has it (platform/processor_features.h).

#include <cstddef>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/pack_table.h"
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
  MORVALIN_NEON_TARGET static uint8x16_t load(const char* from) {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(from));
  }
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
  MORVALIN_NEON_TARGET static ByteMasks masks(const char* from) { return masks16<Neon>(from); }
  // The kept bytes of each eight to the front by one table lookup, stored
  // whole (8 bytes) where the kept bytes before them end. No branch.
  MORVALIN_NEON_TARGET static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    std::size_t n = 0;
#if defined(__aarch64__)
    for (unsigned i = 0; i < block; i += 16) {
      const auto low = static_cast<unsigned>((keep >> i) & 0xFFU);
      const auto high = static_cast<unsigned>((keep >> (i + 8)) & 0xFFU);
      const uint8x16_t order = vcombine_u8(vcreate_u8(pack_table.shuffle[low]),
                                           vcreate_u8(pack_table.shuffle_high[high]));
      const uint8x16_t packed = vqtbl1q_u8(load(from + i), order);
      vst1_u8(reinterpret_cast<std::uint8_t*>(to + n), vget_low_u8(packed));
      n += pack_table.count[low];
      vst1_u8(reinterpret_cast<std::uint8_t*>(to + n), vget_high_u8(packed));
      n += pack_table.count[high];
    }
#else
    for (unsigned i = 0; i < block; i += 8) {
      const auto eight = static_cast<unsigned>((keep >> i) & 0xFFU);
      const uint8x8_t bytes = vld1_u8(reinterpret_cast<const std::uint8_t*>(from + i));
      vst1_u8(reinterpret_cast<std::uint8_t*>(to + n),
              vtbl1_u8(bytes, vcreate_u8(pack_table.shuffle[eight])));
      n += pack_table.count[eight];
    }
#endif
    return n;
  }
  template <typename Step, typename... Args>
  MORVALIN_NEON_TARGET static auto run(Args... args) {
    return Step::template with<Neon>(args...);
  }
};

}  // namespace morvalin::scan

#endif  // MORVALIN_NEON_KERNEL
