#pragma once

// The NEON scan kernel: the masks of a block, each folded from all sixty-four
// bytes at once (sixteen at a time, in the SSE2 kernel's loop, on a
// big-endian processor), and the packing by table: each eight by one lookup
// in its sixteen bytes (vqtbl1_u8) on 64-bit ARM, in its eight (vtbl1_u8) on
// 32-bit ARM. Every 64-bit ARM processor has NEON; Debian's 32-bit ARM
// (armhf) build assumes only VFP, so the kernel's functions are compiled for
// NEON alone and can_run asks the host whether the processor has it
// (platform/processor_features.h).

#include <cstddef>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/scan_kernels.h"
#include "translate/strip/pack_table.h"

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
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The sixty-four bytes' matches, each weighed by its bit in its eight,
  // folded by pairwise sums into the eight bytes of one mask (byte k: bytes
  // 8k to 8k + 7), in place of a fold of each sixteen: with whole registers
  // on 64-bit ARM, halves on 32-bit ARM.
  struct Block {
    uint8x16_t part[4];
  };
#if !defined(__aarch64__)
  // The sums of each four bytes of two registers, in order.
  MORVALIN_NEON_TARGET static uint8x8_t fold(uint8x16_t first, uint8x16_t second) {
    return vpadd_u8(vpadd_u8(vget_low_u8(first), vget_high_u8(first)),
                    vpadd_u8(vget_low_u8(second), vget_high_u8(second)));
  }
#endif
  MORVALIN_NEON_TARGET static std::uint64_t equal(const Block& bytes, char c) {
    static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t wanted = vdupq_n_u8(static_cast<std::uint8_t>(c));
    const uint8x16_t weight = vld1q_u8(weights);
    uint8x16_t weighed[4];
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
      weighed[i] = vandq_u8(vceqq_u8(bytes.part[i], wanted), weight);
    }
#if defined(__aarch64__)
    const uint8x16_t sum =
        vpaddq_u8(vpaddq_u8(weighed[0], weighed[1]), vpaddq_u8(weighed[2], weighed[3]));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sum, sum)), 0);
#else
    return vget_lane_u64(
        vreinterpret_u64_u8(vpadd_u8(fold(weighed[0], weighed[1]), fold(weighed[2], weighed[3]))),
        0);
#endif
  }
  MORVALIN_NEON_TARGET static ByteMasks masks(const char* from) {
    const Block bytes{{load(from), load(from + 16), load(from + 32), load(from + 48)}};
    return {
        .cr = equal(bytes, text_byte::cr),
        .lf = equal(bytes, text_byte::lf),
        .nul = equal(bytes, text_byte::nul),
        .end_of_file_mark = equal(bytes, text_byte::end_of_file_mark),
        .at_sign = equal(bytes, text_byte::at_sign),
        .capital_x = equal(bytes, text_byte::capital_x),
    };
  }
#else
  MORVALIN_NEON_TARGET static ByteMasks masks(const char* from) {
    return masks16<Neon>(from);
  }
#endif
  // The kept bytes of each eight to the front by one table lookup, stored
  // whole (8 bytes) where the kept bytes before them end. How many each
  // eight keeps comes from one count of the bits of every byte of `keep`
  // (vcnt_u8), not from loads of the table's counts; on 64-bit ARM one
  // multiply then gives every store's place, so that the eight lookups and
  // stores do not wait on one another. No branch.
  MORVALIN_NEON_TARGET static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    // Byte k: the bytes eight k keeps. The count of each byte of a register
    // stays in that byte, so no order of lanes is assumed.
    const std::uint64_t counts = vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(keep))), 0);
#if defined(__aarch64__)
    // Byte k: the bytes eights 0 to k keep (at most 64: no byte carries
    // into the next); shifted up one byte, where eight k starts.
    const std::uint64_t ends = counts * 0x0101010101010101ULL;
    const std::uint64_t starts = ends << 8;
#pragma GCC unroll 4
    for (unsigned i = 0; i < width; i += 16) {
      const uint8x16_t sixteen = load(from + i);
      const auto low = static_cast<unsigned>((keep >> i) & 0xFFU);
      const auto high = static_cast<unsigned>((keep >> (i + 8)) & 0xFFU);
      vst1_u8(reinterpret_cast<std::uint8_t*>(to + ((starts >> i) & 0xFFU)),
              vqtbl1_u8(sixteen, vcreate_u8(pack_table.shuffle[low])));
      vst1_u8(reinterpret_cast<std::uint8_t*>(to + ((starts >> (i + 8)) & 0xFFU)),
              vqtbl1_u8(sixteen, vcreate_u8(pack_table.shuffle_high[high])));
    }
    return static_cast<std::size_t>(ends >> 56);
#else
    // The counts of eights 0 to 3, and of 4 to 7, each in a core register.
    const auto first_four = static_cast<std::uint32_t>(counts);
    const auto last_four = static_cast<std::uint32_t>(counts >> 32);
    const uint8x16_t sixteens[4] = {load(from), load(from + 16), load(from + 32), load(from + 48)};
    std::size_t n = 0;
#pragma GCC unroll 8
    for (unsigned eight = 0; eight < 8; ++eight) {
      const uint8x16_t sixteen = sixteens[eight / 2];
      const uint8x8_t bytes = eight % 2 == 0 ? vget_low_u8(sixteen) : vget_high_u8(sixteen);
      const auto kept = static_cast<unsigned>((keep >> (8 * eight)) & 0xFFU);
      vst1_u8(reinterpret_cast<std::uint8_t*>(to + n),
              vtbl1_u8(bytes, vcreate_u8(pack_table.shuffle[kept])));
      n += ((eight < 4 ? first_four : last_four) >> (8 * (eight % 4))) & 0xFFU;
    }
    return n;
#endif
  }
  template <typename Step, typename... Args>
  MORVALIN_NEON_TARGET static auto run(Args... args) {
    return Step::template with<Neon>(args...);
  }
};

}  // namespace morvalin::scan

#endif  // MORVALIN_NEON_KERNEL
