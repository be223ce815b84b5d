// The block step of the NEON kernel (the masks of 64 bytes, the bytes they
// keep, and the packing), compiled by bench/arm-estimate with an ARM cross
// compiler into straight-line code for llvm-mca, one function for each
// row of its table:
//
//   step_table: the masks and the packing by table, as the pass runs them;
//   step_table_masks16: the packing by table after the masks folded sixteen
//     bytes at a time, as the kernel folded them before, to set the packings
//     side by side on the same masks;
//   step_bytes: the masks and the byte-by-byte packing the kernel had
//     before, on a block whose groups of eight that keep all their bytes are
//     BENCH_FULL_GROUPS (bit g for bytes 8g to 8g + 7): the packing's one
//     branch, taken as that block takes it, so that the code is what runs
//     on it;
//   step_copy: a NEON copy of the 64 bytes, for scale.
//
// Not part of the program nor of its tests.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "translate/fast/scan_neon.h"

#if !defined(MORVALIN_NEON_ASSUMED)
#error "build for NEON: -mfpu=neon on 32-bit ARM"
#endif

using morvalin::scan::ByteMasks;
using morvalin::scan::Neon;

namespace {

// The bytes the block keeps: all but its codes' (the blocks' arithmetic of a
// paired block, line_masks.h).
inline std::uint64_t keep_of(const ByteMasks& m) {
  const std::uint64_t markers = m.at_sign & (m.capital_x >> 1);
  const std::uint64_t line_end = m.cr | m.lf;
  return ~(((markers | (markers << 1) | (markers << 2) | (markers << 3)) & ~line_end) | (m.lf & 1));
}

// The byte-by-byte packing, with its branch fixed as the block takes it.
inline std::size_t pack_bytes(char* to, const char* from, std::uint64_t keep) {
  std::size_t n = 0;
#pragma GCC unroll 8
  for (unsigned i = 0; i < 64; i += 8) {
    const auto eight = static_cast<unsigned>((keep >> i) & 0xFFU);
    if (((BENCH_FULL_GROUPS >> (i / 8)) & 1U) != 0) {
      std::memcpy(to + n, from + i, 8);
      n += 8;
      continue;
    }
#pragma GCC unroll 8
    for (unsigned j = 0; j < 8; ++j) {
      to[n] = from[i + j];
      n += (eight >> j) & 1U;
    }
  }
  return n;
}

}  // namespace

// Each step hands on the masks, as the pass uses them further.
extern "C" std::size_t step_table(const char* in, char* out, ByteMasks* masks) {
  *masks = Neon::masks(in);
  return Neon::pack(out, in, keep_of(*masks));
}

extern "C" std::size_t step_table_masks16(const char* in, char* out, ByteMasks* masks) {
  *masks = morvalin::scan::masks16<Neon>(in);
  return Neon::pack(out, in, keep_of(*masks));
}

extern "C" std::size_t step_bytes(const char* in, char* out, ByteMasks* masks) {
  *masks = morvalin::scan::masks16<Neon>(in);
  return pack_bytes(out, in, keep_of(*masks));
}

extern "C" std::size_t step_copy(const char* in, char* out, ByteMasks* /*masks*/) {
  const auto* from = reinterpret_cast<const std::uint8_t*>(in);
  auto* to = reinterpret_cast<std::uint8_t*>(out);
  vst1q_u8(to, vld1q_u8(from));
  vst1q_u8(to + 16, vld1q_u8(from + 16));
  vst1q_u8(to + 32, vld1q_u8(from + 32));
  vst1q_u8(to + 48, vld1q_u8(from + 48));
  return 64;
}
