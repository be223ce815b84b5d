#pragma once

// The lines that whole blocks of 64 bytes take at once: every line of a
// regular block (line_masks.h) that is no longer than a limit, whatever ends
// it and whatever NULs and line feeds it holds. The scan kernel of the
// processor gives the masks of each block.

#include <cstddef>

#include "translate/fast/scan_kernels.h"

namespace morvalin {

// Where the blocks leave off. The line at `line` begins at or before
// `scanned`, the first byte the blocks did not look at; when it begins
// before it, `after_lf` tells whether the byte before `scanned` is a line
// feed inside the line (so that a CR right after it stays in the line).
struct BlockRun {
  const char* line;     // the start of the first line not taken
  char* out;            // the end of the output of the lines taken
  const char* scanned;  // as above
  bool after_lf;
  bool too_long;  // the line at `line` is longer than the limit
};

// The steps of the blocks, each with the processor's kernel.
//
// take_blocks: the lines from `in` (the start of a line) on, without their codes, each
// with its CR LF, into `out`, up to `out_end`; stops at a line the blocks do
// not take, at one longer than `limit` (without its NULs), when the room
// left is less than out_room, or when no more than 64 bytes are left.
inline constexpr std::size_t out_room = 3 * scan::width;
using TakeBlocksStep = BlockRun (*)(const char* in, const char* end, char* out, const char* out_end,
                                    std::size_t limit);

// Where the plain lines leave off: lines the blocks take whose output is
// their own bytes, lines that end in CR LF and hold no code, no NUL, no 0x1A
// and no line feed of their own.
struct PlainRun {
  const char* line;  // the start of the first line not known to be plain
  bool to_the_end;   // no block between it and the last 64 bytes stopped the run
};

// plain_blocks: the plain lines from `in` (the start of a line) on, up to the last 64
// bytes before `end`.
using PlainBlocksStep = PlainRun (*)(const char* in, const char* end, std::size_t limit);

// The length in the output of the last line the blocks (or plain_blocks)
// took: the one that ends right before `next`, the start of the first line
// not taken, and begins at or after `first`, where they began.
std::size_t last_line_output(const char* first, const char* next);

// compact_line: the bytes from `in` to `end`, the start of a line that runs on past `end`,
// into `to`, with the NULs that the reader would drop without a trace left
// out: all but those right after a line feed, which end its run of line
// feeds. The line reads the same from what is kept. Returns how many bytes
// are kept, or more than `room` when they do not fit in `room`.
using CompactLineStep = std::size_t (*)(const char* in, const char* end, char* to,
                                        std::size_t room);

// The three steps above, with one kernel: the one dispatch of the pass,
// looked up once for a run.
struct BlockSteps {
  TakeBlocksStep take_blocks;
  PlainBlocksStep plain_blocks;
  CompactLineStep compact_line;
};
const BlockSteps& block_steps(scan::Kernel kernel);

}  // namespace morvalin
