#include "translate/fast/block_lines.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/text_bytes.h"
#include "translate/fast/block_walk.h"
#include "translate/fast/every_kernel.h"
#include "translate/fast/line_masks.h"

namespace morvalin {

namespace {

template <typename Kernel>
[[gnu::always_inline]] inline BlockRun blocks_of(const char* in, const char* end, char* out,
                                                 const char* out_end, std::size_t limit) {
  return fast::BlockWalk<Kernel>(in, end, out, out_end, limit).walk();
}

// Plain blocks hold lines that each end in CR LF and hold no code, no NUL,
// no 0x1A and no line feed of their own: every CR with its LF right after
// it, every LF right after its CR.
template <typename Kernel>
[[gnu::always_inline]] inline PlainRun plain_blocks_of(const char* in, const char* end,
                                                       std::size_t limit) {
  PlainRun run{in, false};
  std::uint64_t cr = 0;
  // The last block with a line end, and where its last line ended, found
  // once the run stops.
  const char* line_block = nullptr;
  std::uint64_t line_block_cr = 0;
  const char* floor = in;  // no line of the run begins before this
  for (; end - in > static_cast<std::ptrdiff_t>(scan::width); in += scan::width) {
    const scan::ByteMasks b = Kernel::masks(in);
    const char after = in[scan::width];
    const std::uint64_t markers = fast::markers_of(b, after);
    if ((markers | b.nul | b.end_of_file_mark | (b.lf ^ fast::before(b.cr, cr))) != 0 ||
        ((b.cr >> 63) != 0 && after != text_byte::lf)) {
      break;
    }
    if (static_cast<std::size_t>(in + scan::width - floor) > limit) {
      // Without NULs, a line's content is all its bytes.
      const char* const line =
          line_block != nullptr ? line_block + 65 - std::countl_zero(line_block_cr) : run.line;
      const std::ptrdiff_t first_end =
          b.cr != 0 ? std::countr_zero(b.cr) : static_cast<std::ptrdiff_t>(scan::width);
      if (static_cast<std::size_t>(in + first_end - line) > limit) {
        break;
      }
    }
    cr = b.cr;
    if (cr != 0) {
      line_block = in;
      line_block_cr = cr;
      floor = in;
    }
  }
  if (line_block != nullptr) {
    run.line = line_block + 65 - std::countl_zero(line_block_cr);  // after the LF of the last CR
  }
  run.to_the_end = end - in <= static_cast<std::ptrdiff_t>(scan::width);
  return run;
}

template <typename Kernel>
[[gnu::always_inline]] inline std::size_t compact_of(const char* in, const char* end, char* to,
                                                     std::size_t room) {
  std::size_t n = 0;
  // The first byte stays, as if after a line feed: a line of NULs alone is
  // still a line.
  std::uint64_t lf = std::uint64_t{1} << 63;
  for (; end - in >= static_cast<std::ptrdiff_t>(scan::width); in += scan::width) {
    if (n > room) {
      return n;
    }
    const scan::ByteMasks bytes = Kernel::masks(in);
    const std::uint64_t keep = ~(bytes.nul & ~fast::before(bytes.lf, lf));
    lf = bytes.lf;
    if (keep == ~std::uint64_t{0}) {
      std::memcpy(to + n, in, scan::width);
      n += scan::width;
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

// The steps, each run with a kernel through its run template, compiled for
// the kernel's processor features.
struct TakeBlocks {
  template <typename Kernel>
  [[gnu::always_inline]] static BlockRun with(const char* in, const char* end, char* out,
                                              const char* out_end, std::size_t limit) {
    return blocks_of<Kernel>(in, end, out, out_end, limit);
  }
};

struct PlainBlocks {
  template <typename Kernel>
  [[gnu::always_inline]] static PlainRun with(const char* in, const char* end, std::size_t limit) {
    return plain_blocks_of<Kernel>(in, end, limit);
  }
};

struct CompactLine {
  template <typename Kernel>
  [[gnu::always_inline]] static std::size_t with(const char* in, const char* end, char* to,
                                                 std::size_t room) {
    return compact_of<Kernel>(in, end, to, room);
  }
};

template <typename Kernel>
constexpr BlockSteps steps_of{
    &Kernel::template run<TakeBlocks, const char*, const char*, char*, const char*, std::size_t>,
    &Kernel::template run<PlainBlocks, const char*, const char*, std::size_t>,
    &Kernel::template run<CompactLine, const char*, const char*, char*, std::size_t>,
};

// True when the two bytes stand in one chain of CR and LF (line_masks.h).
inline bool chained(char first, char second) {
  return (first == text_byte::cr && second == text_byte::lf) ||
         (first == text_byte::lf && second == text_byte::cr);
}

}  // namespace

const BlockSteps& block_steps(scan::Kernel kernel) {
  return scan::with_kernel(kernel,
                           []<typename Kernel>() -> const BlockSteps& { return steps_of<Kernel>; });
}

std::size_t last_line_output(const char* first, const char* next) {
  // The CR that ends the line, with its LF after it or not.
  const char* const end = next[-1] == text_byte::lf ? next - 2 : next - 1;
  // The line begins after the last byte before it that belongs to a line
  // end: a CR or an LF in a chain begun by a CR.
  const char* start = end;
  while (start != first) {
    if (start[-1] != text_byte::cr && start[-1] != text_byte::lf) {
      --start;
      continue;
    }
    const char* chain = start - 1;
    while (chain != first && chained(chain[-1], chain[0])) {
      --chain;
    }
    if (*chain == text_byte::cr) {
      break;
    }
    start = chain;
  }
  // Its bytes but the NULs and the codes (whole, or cut short by its end).
  std::size_t kept = 0;
  for (const char* at = start; at < end;) {
    if (at[0] == text_byte::at_sign && end - at >= 2 && at[1] == text_byte::capital_x) {
      at = end - at > 4 ? at + 4 : end;
      continue;
    }
    kept += *at != text_byte::nul ? 1 : 0;
    ++at;
  }
  return kept;
}

}  // namespace morvalin
