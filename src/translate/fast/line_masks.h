#pragma once

// What the lines of a block of 64 bytes are, worked out from a kernel's byte
// masks alone, with what the block before hands on, the same for every
// kernel. Bit i stands for byte i of the block.
//
// The line ends. A CR ends a line and an LF right after it belongs to that
// line end; an LF that does not stays in the line, and so does a CR right
// after such an LF. So in a chain of bytes that alternate CR, LF, CR, ...
// (or LF, CR, LF, ...) the first byte decides for all of them: when it is a
// CR, each CR of the chain ends a line and each LF belongs to its line end;
// when it is an LF, they all stay in the line. Any other byte between two
// of them, a NUL too, ends the chain. The chains begun by a CR are found by
// one addition, which carries the start of each through the bits of its
// chain.
//
// The codes. A code is the marker "@X" and the two bytes after it, cut short
// by the end of its line. The blocks remove them as they stand, which the
// stripper's removal does too unless a removal can join a new marker (a
// marker right after an "@"), a marker lies inside another code, or NULs
// stand where dropping them would make or move a code (right after an "@",
// in the third or fourth byte of a code); such a block is irregular, and so
// is one with a 0x1A, where the data ends.

#include <bit>
#include <cstdint>

#include "translate/fast/scan_kernels.h"

namespace morvalin::fast {

// The bits of the bytes before 0 to 63 (bit 0 is the last byte of the block
// before), or 0 for the first block of a line.
inline std::uint64_t before(std::uint64_t bits, std::uint64_t previous) {
  return (bits << 1) | (previous >> 63);
}

// Bits 0 to n - 1, for n from 0 to 64.
inline std::uint64_t below(int n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The start of the line after the last line end of a block, from the
// block's start (65: after the LF at byte 0 of the next block), or 0 when
// it has none; `after` is the byte right after the block.
inline int next_line_of(std::uint64_t line_end, std::uint64_t ends, char after) {
  if (line_end == 0) {
    return 0;
  }
  const int next = 64 - std::countl_zero(line_end);
  return next == 64 && (ends >> 63) != 0 && after == text_byte::lf ? 65 : next;
}

// What a block hands on to the next one: its own masks.
struct Carried {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t at_sign = 0;
  std::uint64_t chains = 0;  // bytes in chains begun by a CR
  std::uint64_t ends = 0;
  std::uint64_t markers = 0;
};

struct LineMasks {
  std::uint64_t ends = 0;      // the CRs that end a line
  std::uint64_t line_end = 0;  // those, and the LFs that belong to them
  // The line ends whose LF the output adds, as the next byte after the CR:
  // a CR alone, and one at byte 63, whose LF (if it has one) the next block
  // leaves out.
  std::uint64_t added_lf = 0;
  std::uint64_t content = 0;  // the characters of lines, before the codes go
  std::uint64_t keep = 0;     // the bytes of the output: content without codes, line ends
  std::uint64_t markers = 0;
  // The start of the line after the last line end, from the block's start
  // (65: after the LF at byte 0 of the next block), or 0 without a line end.
  int next_line = 0;
  bool irregular = false;
};

// `after` is the byte right after the block; `carried` is what the block
// before handed on, and `next` what this one hands on.
inline LineMasks line_masks(const scan::ByteMasks& b, char after, const Carried& carried,
                            Carried& next) {
  const std::uint64_t lf_after = after == text_byte::lf ? 1 : 0;
  const std::uint64_t x_after = after == text_byte::capital_x ? 1 : 0;
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  LineMasks m;

  std::uint64_t chains = 0;
  const std::uint64_t cr_before = before(b.cr, carried.cr);
  // Most blocks: each CR has its LF right after it and ends a line, and the
  // block before ended no chain that stays in a line.
  const std::uint64_t unpaired = (b.lf ^ cr_before) | (b.cr & ~(b.lf >> 1) & ~top) |
                                 ((b.cr >> 63) & ~lf_after) | ((carried.cr & ~carried.ends) >> 63) |
                                 (((carried.lf & ~carried.chains) >> 63) & b.cr);
  if (unpaired == 0) {
    chains = b.cr | b.lf;
  } else {
    // Chains of CR and LF, and those begun by a CR.
    const std::uint64_t chained = (b.cr & before(b.lf, carried.lf)) | (b.lf & cr_before);
    const std::uint64_t chain_starts = b.cr & ~chained;
    const std::uint64_t carry_in = before(chain_starts, carried.chains);
    chains = chain_starts | (chained & ~(chained + carry_in));
  }
  m.ends = b.cr & chains;
  const std::uint64_t line_feeds = b.lf & chains;
  m.line_end = m.ends | line_feeds;
  // The LF of a line end at byte 63 of the block before was written with it.
  const std::uint64_t written_before = line_feeds & 1;
  m.added_lf = m.ends & ~(b.lf >> 1);
  m.next_line = next_line_of(m.line_end, m.ends, after);

  // The codes, each cut short at the end of its line.
  m.markers = b.at_sign & ((b.capital_x >> 1) | (x_after << 63));
  const std::uint64_t second = before(m.markers, carried.markers);
  const std::uint64_t third = (m.markers << 2) | (carried.markers >> 62);
  const std::uint64_t fourth =
      ((m.markers << 3) | (carried.markers >> 61)) & ~before(m.ends, carried.ends);
  const std::uint64_t codes = (m.markers | second | third | fourth) & ~m.line_end;
  const std::uint64_t after_at = before(b.at_sign, carried.at_sign);
  m.irregular = (b.end_of_file_mark | ((m.markers | b.nul) & (after_at | third | fourth))) != 0;

  m.content = ~(b.nul | m.line_end);
  m.keep = ~(b.nul | codes | written_before);
  next = {b.cr, b.lf, b.at_sign, chains, m.ends, m.markers};
  return m;
}

// How many bytes of output the block's bytes before byte n (0 to 64) make.
inline int output_before(const LineMasks& m, int n) {
  const std::uint64_t part = below(n);
  return std::popcount(m.keep & part) + std::popcount(m.added_lf & part);
}

}  // namespace morvalin::fast
