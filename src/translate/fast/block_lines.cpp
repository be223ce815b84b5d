#include "translate/fast/block_lines.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/text_bytes.h"
#include "translate/fast/line_masks.h"

namespace morvalin {

namespace {

using fast::Carried;
using fast::LineMasks;

// Above this many line ends that add their LF, a block is put byte by byte
// rather than packed in pieces.
constexpr int most_pieces = 3;

// The output of one block: its kept bytes, with an LF after each line end
// that adds one. Writes up to 128 bytes, and up to 64 past them.
template <typename Kernel>
[[gnu::always_inline]] inline std::size_t put_block(char* out, const char* in, const LineMasks& m) {
  std::uint64_t added = m.added_lf;
  if (added == 0) {
    return Kernel::pack(out, in, m.keep);
  }
  std::size_t n = 0;
  if (std::popcount(added) > most_pieces) {
    for (unsigned i = 0; i < scan::block; ++i) {
      out[n] = in[i];
      n += (m.keep >> i) & 1U;
      out[n] = text_byte::lf;
      n += (added >> i) & 1U;
    }
    return n;
  }
  std::uint64_t rest = m.keep;
  while (added != 0) {
    const std::uint64_t through = fast::below(std::countr_zero(added) + 1);
    if ((rest & through) != 0) {
      n += Kernel::pack(out + n, in, rest & through);
    }
    out[n++] = text_byte::lf;
    rest &= ~through;
    added &= added - 1;
  }
  if (rest != 0) {
    n += Kernel::pack(out + n, in, rest);
  }
  return n;
}

// The content of the current line after the block, given its content
// before it, or -1 when a line of the block that began before it is longer
// than `limit`.
inline std::ptrdiff_t line_length_after(const LineMasks& m, std::ptrdiff_t length,
                                        std::size_t limit) {
  const auto over = [limit](std::ptrdiff_t n) { return static_cast<std::size_t>(n) > limit; };
  if (m.ends == 0) {
    length += std::popcount(m.content);
    return over(length) ? -1 : length;
  }
  if (over(length + std::popcount(m.content & fast::below(std::countr_zero(m.ends))))) {
    return -1;
  }
  return std::popcount(m.content & ~fast::below(m.next_line));
}

// The characters of a line from `line` up to `at`, which holds no line end:
// its bytes but the NULs.
inline std::ptrdiff_t content_of(const char* line, const char* at) {
  std::ptrdiff_t nuls = 0;
  for (const char* c = line; c != at; ++c) {
    nuls += *c == text_byte::nul ? 1 : 0;
  }
  return (at - line) - nuls;
}

// The block in which the last line ended, to find where that line begins
// once the blocks stop.
struct LastEnd {
  std::uint64_t line_end = 0;
  std::uint64_t ends = 0;
  std::uint64_t keep = 0;
  std::uint64_t added_lf = 0;
  const char* in = nullptr;
  char* out = nullptr;
  const char* line = nullptr;  // the start of the line that ended first in it
  char* line_out = nullptr;    // and of its output
};

// The start of the last line that ends in the block, from the block's start,
// or -1 when it began before the block.
inline int last_line_start(const LastEnd& last) {
  const std::uint64_t before_last = last.line_end & fast::below(63 - std::countl_zero(last.ends));
  return before_last == 0 ? -1 : 64 - std::countl_zero(before_last);
}

inline void remember(LastEnd& last, const LineMasks& m, const char* in, char* out, const char* line,
                     char* line_out) {
  last = {m.line_end, m.ends, m.keep, m.added_lf, in, out, line, line_out};
}

template <typename Kernel>
[[gnu::always_inline]] inline BlockRun blocks_of(const char* in, const char* end, char* out,
                                                 const char* out_end, std::size_t limit) {
  BlockRun run{in, out, nullptr, in, false, false};
  Carried carried;
  LastEnd last;
  // The content of the current line before `in`, counted only once its
  // bytes reach past the limit (-1 until then).
  std::ptrdiff_t length = -1;
  for (; end - in > static_cast<std::ptrdiff_t>(scan::block) &&
         out_end - out >= static_cast<std::ptrdiff_t>(out_room);
       in += scan::block) {
    Carried next;
    const LineMasks m = fast::line_masks(Kernel::masks(in), in[scan::block], carried, next);
    if (m.irregular) {
      break;
    }
    if (static_cast<std::size_t>(in + scan::block - run.line) > limit) {
      const std::ptrdiff_t after =
          line_length_after(m, length < 0 ? content_of(run.line, in) : length, limit);
      if (after < 0) {
        run.too_long = true;
        break;
      }
      length = m.next_line != 0 ? -1 : after;
    }
    char* const block_out = out;
    out += put_block<Kernel>(out, in, m);
    if (m.ends != 0) {
      remember(last, m, in, block_out, run.line, run.out);
    }
    if (m.next_line != 0) {
      run.line = in + m.next_line;
      run.out = out - std::popcount(m.keep & ~fast::below(m.next_line));
    }
    carried = next;
  }
  if (last.in != nullptr) {
    const int start = last_line_start(last);
    run.last = start < 0 ? last.line_out
                         : last.out + std::popcount(last.keep & fast::below(start)) +
                               std::popcount(last.added_lf & fast::below(start));
  }
  run.scanned = in;
  run.after_lf = ((carried.lf & ~carried.chains) >> 63) != 0;
  if (run.line > run.scanned) {
    // The LF of the last line end comes right after the blocks.
    run.scanned = run.line;
    run.after_lf = false;
  }
  return run;
}

// Plain blocks hold lines that each end in CR LF and hold no code, no NUL,
// no 0x1A and no line feed of their own: every CR with its LF right after
// it, every LF right after its CR.
template <typename Kernel>
[[gnu::always_inline]] inline PlainRun plain_blocks_of(const char* in, const char* end,
                                                       std::size_t limit) {
  PlainRun run{in, nullptr, false};
  std::uint64_t cr = 0;
  const char* last_in = nullptr;  // the block in which the last line ended
  std::uint64_t last_ends = 0;
  const char* last_line = nullptr;  // the start of the first line that ended in it
  for (; end - in > static_cast<std::ptrdiff_t>(scan::block); in += scan::block) {
    const scan::ByteMasks b = Kernel::masks(in);
    const char after = in[scan::block];
    const std::uint64_t markers =
        b.at_sign & ((b.capital_x >> 1) | (after == text_byte::capital_x ? 1ULL << 63 : 0));
    if ((markers | b.nul | b.end_of_file_mark | (b.lf ^ fast::before(b.cr, cr))) != 0 ||
        ((b.cr >> 63) != 0 && after != text_byte::lf)) {
      break;
    }
    cr = b.cr;
    // Without NULs, a line's content is all its bytes.
    const std::ptrdiff_t first_end =
        cr != 0 ? std::countr_zero(cr) : static_cast<std::ptrdiff_t>(scan::block);
    if (static_cast<std::size_t>(in + first_end - run.line) > limit) {
      break;
    }
    if (cr != 0) {
      last_in = in;
      last_ends = cr;
      last_line = run.line;
      run.line = in + 65 - std::countl_zero(cr);  // after the LF of the last CR
    }
  }
  if (last_in != nullptr) {
    const std::uint64_t before_last = last_ends & fast::below(63 - std::countl_zero(last_ends));
    run.last = before_last == 0 ? last_line : last_in + 65 - std::countl_zero(before_last);
  }
  run.to_the_end = end - in <= static_cast<std::ptrdiff_t>(scan::block);
  return run;
}

template <typename Kernel>
[[gnu::always_inline]] inline std::size_t compact_of(const char* in, const char* end, char* to,
                                                     std::size_t room) {
  std::size_t n = 0;
  // The first byte stays, as if after a line feed: a line of NULs alone is
  // still a line.
  std::uint64_t lf = std::uint64_t{1} << 63;
  for (; end - in >= static_cast<std::ptrdiff_t>(scan::block); in += scan::block) {
    if (n > room) {
      return n;
    }
    const scan::ByteMasks bytes = Kernel::masks(in);
    const std::uint64_t keep = ~(bytes.nul & ~fast::before(bytes.lf, lf));
    lf = bytes.lf;
    if (keep == ~std::uint64_t{0}) {
      std::memcpy(to + n, in, scan::block);
      n += scan::block;
    } else if (keep != 0) {
      n += Kernel::pack(to + n, in, keep);
    }
  }
  bool after_lf = (lf >> 63) != 0;
  for (; in != end && n <= room; ++in) {
    if (*in != text_byte::nul || after_lf) {
      to[n++] = *in;
    }
    after_lf = *in == text_byte::lf;
  }
  return in == end ? n : room + 1;
}

#if defined(MORVALIN_X86_KERNELS)
__attribute__((target("avx2,popcnt,bmi"))) BlockRun blocks_avx2(const char* in, const char* end,
                                                                char* out, const char* out_end,
                                                                std::size_t limit) {
  return blocks_of<scan::Avx2>(in, end, out, out_end, limit);
}

BlockRun blocks_sse2(const char* in, const char* end, char* out, const char* out_end,
                     std::size_t limit) {
  return blocks_of<scan::Sse2>(in, end, out, out_end, limit);
}

__attribute__((target("avx2,popcnt,bmi"))) PlainRun plain_blocks_avx2(const char* in,
                                                                      const char* end,
                                                                      std::size_t limit) {
  return plain_blocks_of<scan::Avx2>(in, end, limit);
}

PlainRun plain_blocks_sse2(const char* in, const char* end, std::size_t limit) {
  return plain_blocks_of<scan::Sse2>(in, end, limit);
}

__attribute__((target("avx2,popcnt,bmi"))) std::size_t compact_avx2(const char* in, const char* end,
                                                                    char* to, std::size_t room) {
  return compact_of<scan::Avx2>(in, end, to, room);
}
#endif

}  // namespace

BlockRun take_blocks(scan::Kernel kernel, const char* in, const char* end, char* out,
                     const char* out_end, std::size_t limit) {
  switch (kernel) {
#if defined(MORVALIN_X86_KERNELS)
    case scan::Kernel::avx2:
      return blocks_avx2(in, end, out, out_end, limit);
    case scan::Kernel::sse2:
      return blocks_sse2(in, end, out, out_end, limit);
#endif
    default:
      return blocks_of<scan::Portable>(in, end, out, out_end, limit);
  }
}

PlainRun plain_blocks(scan::Kernel kernel, const char* in, const char* end, std::size_t limit) {
  switch (kernel) {
#if defined(MORVALIN_X86_KERNELS)
    case scan::Kernel::avx2:
      return plain_blocks_avx2(in, end, limit);
    case scan::Kernel::sse2:
      return plain_blocks_sse2(in, end, limit);
#endif
    default:
      return plain_blocks_of<scan::Portable>(in, end, limit);
  }
}

std::size_t compact_line(scan::Kernel kernel, const char* in, const char* end, char* to,
                         std::size_t room) {
  switch (kernel) {
#if defined(MORVALIN_X86_KERNELS)
    case scan::Kernel::avx2:
      return compact_avx2(in, end, to, room);
    case scan::Kernel::sse2:
      return compact_of<scan::Sse2>(in, end, to, room);
#endif
    default:
      return compact_of<scan::Portable>(in, end, to, room);
  }
}

}  // namespace morvalin
