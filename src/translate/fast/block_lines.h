#pragma once

// The lines that whole blocks of 64 bytes take at once: lines that end in
// CR LF, hold no NUL, no 0x1A and no line feed of their own, are no longer
// than a limit, and hold only codes that dropping the four bytes from each
// marker on removes (no marker inside another code, no marker after an
// "@"). The scan kernel of the processor gives the bits of each block.

#include <cstddef>

#include "translate/fast/scan_kernels.h"

namespace morvalin {

// Where the blocks leave off: the start of the first line not taken, the end
// of the output of the lines taken, and whether that line is too long.
struct BlockRun {
  const char* line;
  char* out;
  bool too_long;
};

// The lines from `in` (the start of a line) on, without their codes, into
// `out` (room for the bytes from `in` to `end`, and 64 more); stops at a line
// the blocks do not take, at one longer than `limit`, or when no more than
// 64 bytes are left. The byte before `in` may be read.
BlockRun take_blocks(scan::Kernel kernel, const char* in, const char* end, char* out,
                     std::size_t limit);

// Where the plain lines leave off: lines the blocks take that hold no code,
// so that their output is their own bytes.
struct PlainRun {
  const char* line;  // the start of the first line not known to be plain
  bool to_the_end;   // no block between it and the last 64 bytes stopped the run
};

// The plain lines from `in` (the start of a line) on, up to the last 64
// bytes before `end`.
PlainRun plain_blocks(scan::Kernel kernel, const char* in, const char* end, std::size_t limit);

}  // namespace morvalin
