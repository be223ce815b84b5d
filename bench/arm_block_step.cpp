// The block step of the NEON kernel (the masks of 64 bytes, the bytes they
// keep, and the packing), built by bench/arm-estimate with an ARM cross
// compiler into a static program that it runs once under qemu on a block of
// the kind its argument names (plain, display, dense), recording the
// instructions each function below runs on that block for llvm-mca:
//
//   step_table: the masks and the packing by table, as the pass runs them;
//   step_bytes: the masks sixteen bytes at a time and the byte-by-byte
//     packing (scan_kernels.h), as the kernel had them before;
//   pack_by_table, pack_by_bytes: each packing alone, on the same bytes and
//     the same keep mask;
//   step_copy: a NEON copy of the 64 bytes, for scale.
//
// It exits non-zero, naming why, when the block is not of its kind (which
// groups of eight keep all their bytes) or when the two packings disagree.
// Not part of the program nor of its tests.

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "translate/fast/scan_kernels.h"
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

// Bit g: bytes 8g to 8g + 7 are all kept.
unsigned full_groups(std::uint64_t keep) {
  unsigned full = 0;
  for (unsigned g = 0; g < 8; ++g) {
    full |= ((keep >> (8 * g)) & 0xFFU) == 0xFFU ? 1U << g : 0U;
  }
  return full;
}

struct Kind {
  std::string_view name;
  const char* text;  // 64 bytes
  unsigned full;     // its full_groups
};

// Plain text with CR LF line ends; a display-file line with one code, in
// bytes 20 to 23; a code and a lone CR in every eight bytes.
constexpr Kind kinds[] = {
    {"plain", "Files of the week:\r\nCALLERS.TXT  the callers\r\nNEWS.TXT the news.", 0xFFU},
    {"display", "Welcome, caller, to @X1Fthe board.\r\nPress any key to go on!\r\nOK.", 0xFBU},
    {"dense", "@X0Fab\rc@X1Ede\rf@X2Dgh\ri@X3Cjk\rl@X4Bmn\ro@X5Apq\rr@X69st\ru@X78vw\rx", 0x00U},
};

constexpr bool all_of_a_block() {
  for (const Kind& k : kinds) {
    if (std::string_view(k.text).size() != 64) {
      return false;
    }
  }
  return true;
}
static_assert(all_of_a_block(), "each kind's text is one block of 64 bytes");

}  // namespace

// Each step hands on the masks, as the pass uses them further.
extern "C" [[gnu::noipa]] std::size_t step_table(const char* in, char* out, ByteMasks* masks) {
  *masks = Neon::masks(in);
  return Neon::pack(out, in, keep_of(*masks));
}

extern "C" [[gnu::noipa]] std::size_t step_bytes(const char* in, char* out, ByteMasks* masks) {
  *masks = morvalin::scan::masks16<Neon>(in);
  return morvalin::scan::pack_bytewise(out, in, keep_of(*masks));
}

extern "C" [[gnu::noipa]] std::size_t pack_by_table(char* to, const char* from,
                                                    std::uint64_t keep) {
  return Neon::pack(to, from, keep);
}

extern "C" [[gnu::noipa]] std::size_t pack_by_bytes(char* to, const char* from,
                                                    std::uint64_t keep) {
  return morvalin::scan::pack_bytewise(to, from, keep);
}

extern "C" [[gnu::noipa]] std::size_t step_copy(const char* in, char* out, ByteMasks* /*masks*/) {
  const auto* from = reinterpret_cast<const std::uint8_t*>(in);
  auto* to = reinterpret_cast<std::uint8_t*>(out);
  vst1q_u8(to, vld1q_u8(from));
  vst1q_u8(to + 16, vld1q_u8(from + 16));
  vst1q_u8(to + 32, vld1q_u8(from + 32));
  vst1q_u8(to + 48, vld1q_u8(from + 48));
  return 64;
}

int main(int argc, char** argv) {
  const Kind* kind = nullptr;
  for (const Kind& k : kinds) {
    kind = argc == 2 && k.name == argv[1] ? &k : kind;
  }
  if (kind == nullptr) {
    std::fputs("usage: arm_block_step plain|display|dense\n", stderr);
    return 2;
  }
  alignas(16) char in[64];
  std::memcpy(in, kind->text, sizeof in);
  // Room for the 8 bytes a packing may store past its last kept byte.
  alignas(16) char out[4][64 + 16] = {};
  ByteMasks masks[2];
  const std::size_t table = step_table(in, out[0], &masks[0]);
  const std::size_t bytes = step_bytes(in, out[1], &masks[1]);
  const std::uint64_t keep = keep_of(masks[0]);
  const std::size_t table_alone = pack_by_table(out[2], in, keep);
  const std::size_t bytes_alone = pack_by_bytes(out[3], in, keep);
  step_copy(in, out[0], &masks[0]);
  if (full_groups(keep) != kind->full) {
    std::fprintf(stderr, "the %s block keeps all of groups %#x, not %#x\n", argv[1],
                 full_groups(keep), kind->full);
    return 1;
  }
  if (table != bytes || table != table_alone || table != bytes_alone ||
      std::memcmp(out[1], out[2], table) != 0 || std::memcmp(out[1], out[3], table) != 0) {
    std::fprintf(stderr, "the packings of the %s block differ\n", argv[1]);
    return 1;
  }
  return 0;
}
