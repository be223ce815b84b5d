#include "translate/fast/block_lines.h"

#include <bit>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/scan_avx512.h"

namespace morvalin {

namespace {

using text_byte::lf;

// The bytes a block drops, or false when a line in the block is not one the
// blocks take: irregular bytes, or a marker inside another code. `carried`
// holds in bits 0 to 2 the bytes of a code begun in the block before. A code
// ends at the end of its line.
inline bool drops_of(const scan::BlockBits& b, std::uint64_t& carried, std::uint64_t& drop) {
  const std::uint64_t m = b.markers;
  const std::uint64_t in_codes = (m << 1) | (m << 2) | (m << 3) | carried;
  drop = (m | in_codes) & ~b.ends;
  carried = (m >> 61) | (m >> 62) | (m >> 63);
  return (b.irregular | (m & in_codes)) == 0;
}

// The start of the line that holds the byte before `at`: after the last LF
// in [from, at), or `from`.
template <typename Byte>
Byte* line_start(Byte* from, Byte* at) {
  while (at != from && at[-1] != lf) {
    --at;
  }
  return at;
}

// True when the line that holds the byte before the block at `in`, begun
// after `from`, is longer than `limit`. It ends at the block's first CR, if
// it has one; an LF first ends the line whose CR closed the block before.
inline bool runs_past(const scan::BlockBits& bits, const char* from, const char* in,
                      std::size_t limit) {
  const std::uint64_t cr = bits.ends & ~bits.lf;
  const std::ptrdiff_t first_end = (bits.lf & 1U) != 0 ? -1
                                   : cr != 0           ? std::countr_zero(cr)
                                                       : static_cast<std::ptrdiff_t>(scan::block);
  return in + first_end - line_start(from, in) > static_cast<std::ptrdiff_t>(limit);
}

// The lines from `in` (the start of a line) on, in blocks of 64 bytes, each
// with the byte after it, into `out`; stops at a line the blocks do not take
// or when no more than 64 bytes are left. Where the last line taken ends is
// found when the blocks stop: the input and the output have the same line
// feeds.
template <typename Kernel>
[[gnu::always_inline]] inline BlockRun blocks_of(const char* in, const char* end, char* out,
                                                 std::size_t limit) {
  // The kernels look at the byte before each block, which for the first one
  // lies before the line: a line that begins with LF is not the blocks'.
  if (*in == lf) {
    return {in, out, false};
  }
  const char* const first = in;
  char* const first_out = out;
  const char* line_block = in;  // the current line begins in this block or after it
  bool too_long = false;
  std::uint64_t carried = 0;
  for (; end - in > static_cast<std::ptrdiff_t>(scan::block); in += scan::block) {
    const scan::BlockBits bits = Kernel::bits(in);
    std::uint64_t drop = 0;
    if (!drops_of(bits, carried, drop)) {
      break;
    }
    if (static_cast<std::size_t>(in + scan::block - line_block) > limit &&
        runs_past(bits, first, in, limit)) {
      too_long = true;
      break;
    }
    line_block = bits.lf != 0 ? in : line_block;
    out += Kernel::pack(out, in, ~drop);
  }
  const char* const line = line_start(first, in);
  return {line, line == first ? first_out : line_start(first_out, out), too_long};
}

// The plain lines from `in` (the start of a line) on, in blocks of 64
// bytes.
template <typename Kernel>
[[gnu::always_inline]] inline PlainRun plain_blocks_of(const char* in, const char* end,
                                                       std::size_t limit) {
  if (*in == lf) {
    return {in, false};
  }
  const char* const first = in;
  const char* line_block = in;
  for (; end - in > static_cast<std::ptrdiff_t>(scan::block); in += scan::block) {
    const scan::BlockBits bits = Kernel::bits(in);
    if ((bits.markers | bits.irregular) != 0 ||
        (static_cast<std::size_t>(in + scan::block - line_block) > limit &&
         runs_past(bits, first, in, limit))) {
      break;
    }
    line_block = bits.lf != 0 ? in : line_block;
  }
  return {line_start(first, in), end - in <= static_cast<std::ptrdiff_t>(scan::block)};
}

#if defined(MORVALIN_X86_KERNELS)
MORVALIN_AVX512_TARGET PlainRun plain_blocks_avx512(const char* in, const char* end,
                                                    std::size_t limit) {
  return plain_blocks_of<scan::Avx512>(in, end, limit);
}

__attribute__((target("avx2,popcnt,bmi"))) PlainRun plain_blocks_avx2(const char* in,
                                                                      const char* end,
                                                                      std::size_t limit) {
  return plain_blocks_of<scan::Avx2>(in, end, limit);
}

PlainRun plain_blocks_sse2(const char* in, const char* end, std::size_t limit) {
  return plain_blocks_of<scan::Sse2>(in, end, limit);
}
#endif

#if defined(MORVALIN_X86_KERNELS)
MORVALIN_AVX512_TARGET BlockRun blocks_avx512(const char* in, const char* end, char* out,
                                              std::size_t limit) {
  return blocks_of<scan::Avx512>(in, end, out, limit);
}

__attribute__((target("avx2,popcnt,bmi"))) BlockRun blocks_avx2(const char* in, const char* end,
                                                                char* out, std::size_t limit) {
  return blocks_of<scan::Avx2>(in, end, out, limit);
}

BlockRun blocks_sse2(const char* in, const char* end, char* out, std::size_t limit) {
  return blocks_of<scan::Sse2>(in, end, out, limit);
}
#endif

BlockRun blocks_portable(const char* in, const char* end, char* out, std::size_t limit) {
  return blocks_of<scan::Portable>(in, end, out, limit);
}

}  // namespace

BlockRun take_blocks(scan::Kernel kernel, const char* in, const char* end, char* out,
                     std::size_t limit) {
  switch (kernel) {
#if defined(MORVALIN_X86_KERNELS)
    case scan::Kernel::avx512:
      return blocks_avx512(in, end, out, limit);
    case scan::Kernel::avx2:
      return blocks_avx2(in, end, out, limit);
    case scan::Kernel::sse2:
      return blocks_sse2(in, end, out, limit);
#endif
    default:
      return blocks_portable(in, end, out, limit);
  }
}

PlainRun plain_blocks(scan::Kernel kernel, const char* in, const char* end, std::size_t limit) {
  switch (kernel) {
#if defined(MORVALIN_X86_KERNELS)
    case scan::Kernel::avx512:
      return plain_blocks_avx512(in, end, limit);
    case scan::Kernel::avx2:
      return plain_blocks_avx2(in, end, limit);
    case scan::Kernel::sse2:
      return plain_blocks_sse2(in, end, limit);
#endif
    default:
      return plain_blocks_of<scan::Portable>(in, end, limit);
  }
}

}  // namespace morvalin
