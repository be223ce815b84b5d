#pragma once

// The walk of the blocks that take lines: paired blocks (every CR with its
// LF right after it, no NUL, no 0x1A) a run at a time, the short way, and
// every other block through line_masks.h; the output of each block packed by
// the kernel. Only block_lines.cpp includes it: its steps run the walk with
// each kernel.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/block_lines.h"
#include "translate/fast/line_masks.h"
#include "translate/fast/scan_kernels.h"

namespace morvalin::fast {

// Above this many line ends that add their LF, a block is put byte by byte
// rather than packed in pieces.
constexpr int most_pieces = 3;

// The output of a block with line ends that add their LF: its kept bytes,
// with an LF after each of those. Writes up to 128 bytes, and up to 64 past
// them.
template <typename Kernel>
[[gnu::noinline]] std::size_t put_with_added(char* out, const char* in, std::uint64_t keep,
                                             std::uint64_t added) {
  std::size_t n = 0;
  if (std::popcount(added) > most_pieces) {
    for (unsigned i = 0; i < scan::width; ++i) {
      out[n] = in[i];
      n += (keep >> i) & 1U;
      out[n] = text_byte::lf;
      n += (added >> i) & 1U;
    }
    return n;
  }
  std::uint64_t rest = keep;
  while (added != 0) {
    const std::uint64_t through = below(std::countr_zero(added) + 1);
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

// The output of one block.
template <typename Kernel>
[[gnu::always_inline]] inline std::size_t put_block(char* out, const char* in, const LineMasks& m) {
  if (m.added_lf == 0) {
    return Kernel::pack(out, in, m.keep);
  }
  if (m.added_lf == std::uint64_t{1} << 63) {
    // A CR LF across the end of the block, most often.
    const std::size_t n = Kernel::pack(out, in, m.keep);
    out[n] = text_byte::lf;
    return n + 1;
  }
  return put_with_added<Kernel>(out, in, m.keep, m.added_lf);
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
  if (over(length + std::popcount(m.content & below(std::countr_zero(m.ends))))) {
    return -1;
  }
  return std::popcount(m.content & ~below(m.next_line));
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

// The markers of a block: each "@" with an "X" right after it.
[[gnu::always_inline]] inline std::uint64_t markers_of(const scan::ByteMasks& b, char after) {
  return b.at_sign & ((b.capital_x >> 1) | (after == text_byte::capital_x ? 1ULL << 63 : 0));
}

// True when the block after `carried` holds only lines the simplest way:
// no NUL, no 0x1A, every CR with its LF right after it and every LF right
// after its CR, after a block that ended no chain that stays in a line. All
// its CRs end lines, and the LF at its byte 0, if any, belongs to the CR at
// byte 63 of the block before.
inline bool paired(const scan::ByteMasks& b, char after, const Carried& carried) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  const std::uint64_t odd =
      b.nul | b.end_of_file_mark | (b.lf ^ before(b.cr, carried.cr)) |
      (b.cr & ~(b.lf >> 1) & ~top) | ((b.cr & top) != 0 && after != text_byte::lf ? 1 : 0) |
      ((carried.cr & ~carried.ends) >> 63) | ((carried.lf & ~carried.chains) >> 63);
  return odd == 0;
}

// The three bytes after each marker, of this block and of the one before
// (`markers_before`): the rest of each code.
[[gnu::always_inline]] inline std::uint64_t code_rests(std::uint64_t markers,
                                                       std::uint64_t markers_before) {
  return (markers << 1) | (markers << 2) | (markers << 3) | (markers_before >> 63) |
         (markers_before >> 62) | (markers_before >> 61);
}

// What a run of paired blocks needs of each: its CRs, its LFs (the bytes
// right after its CRs), its markers, and its "@"s where the kernel does not
// tell a joined marker itself.
struct PairedBlock {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t markers = 0;
  std::uint64_t at_sign = 0;
};

// Whether the block at `in`, after the paired block `p`, is paired too and
// holds no marker right after an "@"; when it is, `p` becomes it, and when
// it is not, `b` becomes its masks.
template <typename Kernel>
[[gnu::always_inline]] inline bool next_paired(const char* in, PairedBlock& p, scan::ByteMasks& b) {
  if constexpr (requires { Kernel::paired_masks(in); }) {
    // The kernel tells a paired block itself, from the bytes around it.
    const scan::PairedMasks m = Kernel::paired_masks(in);
    if (m.odd) {
      // The block's bytes loaded again: else the compiler keeps every compare
      // of every block for the masks of the rare one that is not paired, in
      // more vector registers than there are.
      asm volatile("" ::: "memory");
      b = Kernel::masks(in);
      return false;
    }
    p = {m.cr, before(m.cr, p.cr), m.markers, 0};
    return true;
  } else {
    b = Kernel::masks(in);
    const char after = in[scan::width];
    const std::uint64_t markers = markers_of(b, after);
    // Each LF right after a CR, each CR right before an LF.
    const std::uint64_t odd =
        b.nul | b.end_of_file_mark | (b.lf ^ before(b.cr, p.cr)) |
        (b.cr ^ ((b.lf >> 1) | (after == text_byte::lf ? std::uint64_t{1} << 63 : 0))) |
        (markers & before(b.at_sign, p.at_sign));
    if (odd != 0) {
      return false;
    }
    p = {b.cr, b.lf, markers, b.at_sign};
    return true;
  }
}

// The lines of the blocks: paired blocks (most of them) the short way, with
// where the current line begins found only when needed, and any other block
// through line_masks. Each block is looked at with the byte after it.
template <typename Kernel>
class BlockWalk {
 public:
  BlockWalk(const char* in, const char* end, char* out, const char* out_end, std::size_t limit)
      : in_(in),
        end_(end),
        out_(out),
        out_end_(out_end),
        limit_(limit),
        run_{in, out, in, false, false} {}

  [[gnu::always_inline]] BlockRun walk() {
    for (; more(); in_ += scan::width) {
      scan::ByteMasks b = Kernel::masks(in_);
      char after = in_[scan::width];
      if (paired(b, after, carried_)) {
        if (!paired_run(b, after) || !more()) {
          break;
        }
        // The block at in_ is not paired: it goes below.
      }
      find_line();
      if (!other_block(b, after)) {
        break;
      }
    }
    return finish();
  }

 private:
  [[gnu::always_inline]] [[nodiscard]] bool more() const {
    return end_ - in_ > static_cast<std::ptrdiff_t>(scan::width) &&
           out_end_ - out_ >= static_cast<std::ptrdiff_t>(out_room);
  }

  // Blocks that certainly fit in the input and the output left: each makes
  // at most twice its bytes.
  [[gnu::always_inline]] [[nodiscard]] std::ptrdiff_t blocks_allowed() const {
    return std::max<std::ptrdiff_t>(
        1, std::min((end_ - in_ - 1) / static_cast<std::ptrdiff_t>(scan::width),
                    (out_end_ - out_ - static_cast<std::ptrdiff_t>(out_room)) /
                            static_cast<std::ptrdiff_t>(2 * scan::width) +
                        1));
  }

  // Where the current line begins, in the input and the output, once a
  // paired block with a line end has passed it by. After that block, the
  // output of the current line holds no LF: paired blocks have none inside
  // their lines.
  [[gnu::always_inline]] void find_line() {
    if (line_block_ == nullptr) {
      return;
    }
    const scan::ByteMasks b = Kernel::masks(line_block_);
    run_.line = line_block_ + next_line_of(b.cr | b.lf, b.cr, line_block_[scan::width]);
    char* start = out_;
    while (start != run_.out && start[-1] != text_byte::lf) {
      --start;
    }
    run_.out = start;
    line_block_ = nullptr;
  }

  // Where a run of paired blocks from `in` must stop next to look again: at
  // the end of the room, or at the first block whose end lies more than
  // the limit past `line_block` (the last one with a line end, or nullptr
  // when run_.line is where the current line begins). At `in` when the block
  // there is such a block itself: line_masks counts its line.
  [[gnu::always_inline]] [[nodiscard]] const char* stop_of(const char* in,
                                                           const char* line_block) const {
    constexpr auto width = static_cast<std::ptrdiff_t>(scan::width);
    const char* const floor = line_block != nullptr ? line_block : run_.line;
    const std::ptrdiff_t within = floor - in + static_cast<std::ptrdiff_t>(limit_) - width;
    if (within < 0) {
      return in;
    }
    return in + std::min(blocks_allowed(), within / width + 1) * width;
  }

  // A run of paired blocks, each after one, from the block at in_ (its masks
  // `first`, the byte after it `first_after`). False when the run stops at a
  // block that neither the run nor line_masks takes; otherwise the run stops
  // at the first block that is not paired or whose line may be longer than
  // the limit (whose masks and byte after it it leaves in `first` and
  // `first_after`), or where the room ends.
  [[gnu::always_inline]] bool paired_run(scan::ByteMasks& first, char& first_after) {
    // All in locals whose address no store of the output may reach: the
    // output is bytes, which may alias anything in memory.
    PairedBlock p{first.cr, first.lf, markers_of(first, first_after), first.at_sign};
    if ((p.markers & before(first.at_sign, carried_.at_sign)) != 0) {
      return false;  // a marker right after an "@"
    }
    // The last block taken: its CRs and markers.
    std::uint64_t cr = carried_.cr;
    std::uint64_t markers_before = carried_.markers;
    const char* const start = in_;
    const char* in = in_;
    char* out = out_;
    const char* line_block = line_block_;
    // The run takes no block whose line may be longer than the limit: each
    // such block goes to line_masks, which counts the line.
    const char* stop_at = stop_of(in, line_block);
    if (stop_at == in) {
      return true;
    }
    bool taken = true;
    for (;;) {
      const std::uint64_t in_codes = code_rests(p.markers, markers_before);
      const std::uint64_t line_end = p.cr | p.lf;
      if ((p.markers & in_codes) != 0) {
        taken = false;
        break;
      }
      const std::uint64_t keep = ~(((p.markers | in_codes) & ~line_end) | (p.lf & 1));
      const std::size_t n = Kernel::pack(out, in, keep);
      out[n] = text_byte::lf;
      out += n + (p.cr >> 63);
      line_block = line_end != 0 ? in : line_block;
      cr = p.cr;
      markers_before = p.markers;
      in += scan::width;
      if (in == stop_at) {
        in_ = in;
        out_ = out;
        if (!more()) {
          break;
        }
        stop_at = stop_of(in, line_block);
        if (stop_at == in) {
          first = Kernel::masks(in);
          first_after = in[scan::width];
          break;
        }
      }
      if (!next_paired<Kernel>(in, p, first)) {
        first_after = in[scan::width];
        break;
      }
    }
    if (in != start) {
      // Of the masks that the next block needs of the last one taken, only
      // their last bits count: the LF at byte 63 of a paired block comes
      // right after the CR at byte 62.
      const std::uint64_t at_end = in[-1] == text_byte::at_sign ? std::uint64_t{1} << 63 : 0;
      carried_ = {cr, cr << 1, at_end, cr | (cr << 1), cr, markers_before};
    }
    in_ = in;
    out_ = out;
    line_block_ = line_block;
    return taken;
  }

  // A block that is not paired, through line_masks. False when the blocks
  // do not take it.
  [[gnu::always_inline]] bool other_block(const scan::ByteMasks& b, char after) {
    Carried next;
    const LineMasks m = line_masks(b, after, carried_, next);
    if (m.irregular) {
      return false;
    }
    if (static_cast<std::size_t>(in_ + scan::width - run_.line) > limit_) {
      const std::ptrdiff_t after_block =
          line_length_after(m, length_ < 0 ? content_of(run_.line, in_) : length_, limit_);
      if (after_block < 0) {
        run_.too_long = true;
        return false;
      }
      length_ = m.next_line != 0 ? -1 : after_block;
    }
    out_ += put_block<Kernel>(out_, in_, m);
    if (m.next_line != 0) {
      run_.line = in_ + m.next_line;
      run_.out = out_ - std::popcount(m.keep & ~below(m.next_line));
    }
    carried_ = next;
    return true;
  }

  [[gnu::always_inline]] BlockRun finish() {
    find_line();
    run_.scanned = in_;
    run_.after_lf = ((carried_.lf & ~carried_.chains) >> 63) != 0;
    if (run_.line > run_.scanned) {
      // The LF of the last line end comes right after the blocks.
      run_.scanned = run_.line;
      run_.after_lf = false;
    }
    return run_;
  }

  const char* in_;
  const char* const end_;
  char* out_;
  const char* const out_end_;
  const std::size_t limit_;
  BlockRun run_;
  Carried carried_;
  // The content of the current line before in_, counted only once its
  // bytes reach past the limit (-1 until then).
  std::ptrdiff_t length_ = -1;
  // The last paired block with a line end since run_.line was last known.
  const char* line_block_ = nullptr;
};

}  // namespace morvalin::fast
