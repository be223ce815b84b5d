#include "translate/strip/stripper.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/scan_kernel.h"

#if defined(MORVALIN_SCAN16)
#include <emmintrin.h>
#endif

#include "runtime/text_bytes.h"
#include "translate/strip/pack16.h"

// The blocks need the byte shuffle of SSSE3, which every x86 kernel but the
// portable one packs with: they are taken when the run's kernel is one of
// them; elsewhere every line goes byte by byte.
#if defined(MORVALIN_X86_KERNELS)
#define MORVALIN_STRIP_BLOCKS 1
#endif

namespace morvalin {

// What the stripper computes is defined by the simple loop: find the leftmost
// marker, drop it with the two characters after it, and search the joined
// line again from its first character, until no marker is left. Every removal
// builds the shortened line from two pieces while the old line still exists,
// so it asks the string space for twice the length of the shortened line on
// top of what is in use, and then refunds the old line and one piece.
//
// That loop is quadratic in the line's length when removals keep joining new
// markers. This one pass gives the same line and the same string-space
// accounting:
//
// The line. Let the current line be P + S, P the text before the leftmost
// marker, so P holds no marker. Removing the code leaves P + S' (S' is S
// without its first four characters), and a marker of P + S' lies either
// across the join (P ends in "@" and S' begins with "X") or wholly inside S'.
// So the pass keeps P, which never holds a marker, at the front of the line
// and the unread rest S behind it: it removes a code across the join while
// there is one, then copies S up to its next marker onto the end of P and
// removes that code. Each removal is the one the loop would make next, and
// the line that is left when S is used up is the loop's result.
//
// Sixteen bytes at a time. Most text has no joins and no marker inside
// another code; there the result is simply the line without the four bytes
// from each marker on. A block of sixteen bytes is taken that way when none
// of its markers comes within three bytes after another marker (which would
// lie inside that one's code) and none comes right after an "@" (the text
// before a removed code would end in "@", the one way a join can begin).
// Any other block goes through the byte-by-byte pass above, which also takes
// the joins that follow it before the blocks go on. The last few bytes of a
// line go as one more block, the one that ends with the line.
//
// The string space. Let removal i (i = 0, 1, ...) turn a line of length L(i)
// into one of length L(i+1) < L(i), with u(i) bytes in use before it and C in
// all. It fails when u(i) + 2 * L(i+1) > C, and afterwards
// u(i+1) = max(0, u(i) - (L(i) - L(i+1))) <= u(i). Both terms of the demand
// u(i) + 2 * L(i+1) shrink from one removal to the next, so the first removal
// has the biggest demand: when it fits, every later one fits too, and when it
// does not, the loop fails at the first removal, before the line changed. The
// pass therefore asks for the first removal's demand once, and in the end
// refunds what the loop refunds in all: the old length minus the new
// one, never below 0 in use.

namespace {

using text_byte::at_sign;
using text_byte::capital_x;
constexpr std::size_t code_length = 4;

// Before the first removal changes the line: its two pieces and the joined
// line, beside the old line, the biggest demand of all the removals.
class Charge {
 public:
  explicit Charge(StringSpace& strings) : strings_(strings) {}
  void before_first(std::size_t size, std::size_t marker) {
    if (!taken_) {
      const std::size_t first_kept = size - std::min(code_length, size - marker);
      strings_.charge(2 * first_kept);
      amount_ = 2 * first_kept;
      taken_ = true;
    }
  }
  [[nodiscard]] bool taken() const { return taken_; }
  [[nodiscard]] std::size_t amount() const { return amount_; }

 private:
  StringSpace& strings_;
  std::size_t amount_ = 0;
  bool taken_ = false;
};

// Where the stripping of one line stands: text[0, kept) is finished and
// holds no marker; text[read, size) is still to be looked at.
struct Cursor {
  std::size_t kept;
  std::size_t read;
};

// Byte by byte until `stop` is reached and no join is waiting.
Cursor bytes(char* text, std::size_t size, Cursor at, std::size_t stop, Charge& charge) {
  std::size_t kept = at.kept;
  std::size_t read = at.read;
  for (;;) {
    if (kept > 0 && read < size && text[kept - 1] == at_sign && text[read] == capital_x) {
      // A marker across the join: its "@" is the last kept character.
      --kept;
      read = std::min(size, read + code_length - 1);
      continue;
    }
    if (read >= stop) {
      return {kept, read};
    }
    if (text[read] == at_sign && read + 1 < size && text[read + 1] == capital_x) {
      charge.before_first(size, read);
      read = std::min(size, read + code_length);
      continue;
    }
    text[kept++] = text[read++];
  }
}

#if defined(MORVALIN_STRIP_BLOCKS)

constexpr std::size_t sse_bytes = 16;  // the bytes of one SSE register, a block here

using scan::count_kept;
using scan::pack16;
using scan::pack16_end;

// The markers among sixteen bytes, and the "@" signs they hold.
struct BlockMarks {
  unsigned ats;
  unsigned markers;
};

inline BlockMarks marks_of(__m128i bytes16, bool x_follows) {
  const auto ats =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes16, _mm_set1_epi8(at_sign))));
  // Bit i: the byte after byte i is an X.
  const unsigned xs = (static_cast<unsigned>(
                           _mm_movemask_epi8(_mm_cmpeq_epi8(bytes16, _mm_set1_epi8(capital_x)))) >>
                       1) |
                      (x_follows ? 1U << (sse_bytes - 1) : 0U);
  return {ats, ats & xs};
}

// Bit i + 3 of `starts`: a marker at read + i, for i from -3 on. True when a
// marker comes within three bytes after another one, or right after an "@"
// (bit 0 of `after_at`: the last kept byte is an "@").
inline bool needs_bytewise(unsigned starts, unsigned markers, unsigned after_at) {
  return (starts & ((starts << 1) | (starts << 2) | (starts << 3))) != 0 ||
         (markers & after_at) != 0;
}

inline unsigned dropped_by(unsigned starts) {
  return (starts | (starts << 1) | (starts << 2) | (starts << 3)) >> 3;
}

// How far a line's walk in blocks of sixteen has come.
struct BlockWalk {
  std::size_t kept = 0;  // the bytes kept so far, at the start of the line
  std::size_t read = 0;  // the bytes looked at so far
  // Markers at read - 3 to read - 1 (bits 0 to 2) whose codes run on into
  // the block.
  unsigned carried = 0;
  // 1 when the last kept byte is an "@". Followed from the blocks' bits, so
  // that no block waits for the store of the one before.
  unsigned last_is_at = 0;

  // Where the codes carried into the block end.
  [[nodiscard]] std::size_t run_on(std::size_t size) const {
    return std::min(size, read + std::bit_width(carried));
  }
};

__attribute__((target("ssse3"))) BlockMarks marks_at(const char* text, std::size_t size,
                                                     const BlockWalk& walk, __m128i bytes16) {
  return marks_of(bytes16,
                  walk.read + sse_bytes < size && text[walk.read + sse_bytes] == capital_x);
}

// Up to the first marker the line stays as it is: whole blocks are passed
// over without a store.
__attribute__((target("ssse3"))) void pass_unmarked_blocks(const char* text, std::size_t size,
                                                           BlockWalk& walk, Charge& charge) {
  while (walk.read + sse_bytes <= size) {
    const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + walk.read));
    const BlockMarks marks = marks_at(text, size, walk, bytes16);
    if (marks.markers != 0) {
      charge.before_first(size,
                          walk.read + static_cast<std::size_t>(std::countr_zero(marks.markers)));
      return;
    }
    walk.last_is_at = marks.ats >> (sse_bytes - 1);
    walk.read += sse_bytes;
    walk.kept = walk.read;
  }
}

// Every further whole block: its kept bytes packed where a code cannot join
// another, byte by byte where one can.
__attribute__((target("ssse3"))) void strip_whole_blocks(char* text, std::size_t size,
                                                         BlockWalk& walk, Charge& charge) {
  while (walk.read + sse_bytes <= size) {
    const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + walk.read));
    const BlockMarks marks = marks_at(text, size, walk, bytes16);
    const unsigned starts = (marks.markers << 3) | walk.carried;
    if (needs_bytewise(starts, marks.markers, (marks.ats << 1) | walk.last_is_at)) {
      const std::size_t stop = walk.read + sse_bytes;
      const Cursor at = bytes(text, size, {walk.kept, walk.run_on(size)}, stop, charge);
      walk.kept = at.kept;
      walk.read = at.read;
      walk.carried = 0;
      walk.last_is_at = walk.kept > 0 && text[walk.kept - 1] == at_sign ? 1U : 0U;
      continue;
    }
    const unsigned keep = ~dropped_by(starts) & 0xFFFFU;
    walk.kept += pack16(text + walk.kept, bytes16, keep);
    if (keep != 0) {
      walk.last_is_at = (marks.ats >> (std::bit_width(keep) - 1)) & 1U;
    }
    walk.carried = marks.markers >> (sse_bytes - 3);
    walk.read += sse_bytes;
  }
}

// The last bytes: the block that ends with the line, less the bytes before
// `read`, which are done (and may have been written over). Returns the kept
// length of the line.
__attribute__((target("ssse3"))) std::size_t strip_last_bytes(char* text, std::size_t size,
                                                              const BlockWalk& walk,
                                                              Charge& charge) {
  const std::size_t rest = size - walk.read;
  const std::size_t before = sse_bytes - rest;
  const __m128i last16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + size - sse_bytes));
  BlockMarks marks = marks_of(last16, false);
  marks.ats >>= before;
  marks.markers >>= before;
  if (!charge.taken() && marks.markers != 0) {
    charge.before_first(size,
                        walk.read + static_cast<std::size_t>(std::countr_zero(marks.markers)));
  }
  const unsigned starts = (marks.markers << 3) | walk.carried;
  const unsigned in_rest = (1U << rest) - 1;
  const unsigned keep = ~dropped_by(starts) & in_rest;
  const unsigned count = count_kept(keep);
  if (walk.kept + count >= sse_bytes &&
      !needs_bytewise(starts, marks.markers, (marks.ats << 1) | walk.last_is_at)) {
    return pack16_end(text, walk.kept, last16, keep << before, count);
  }
  return bytes(text, size, {walk.kept, walk.run_on(size)}, size, charge).kept;
}

// The whole line in blocks of sixteen, for a line of at least sixteen bytes.
// Returns the kept length.
std::size_t strip_blocks(char* text, std::size_t size, Charge& charge) {
  BlockWalk walk;
  pass_unmarked_blocks(text, size, walk, charge);
  strip_whole_blocks(text, size, walk, charge);
  if (walk.read == size) {
    return walk.kept;
  }
  return strip_last_bytes(text, size, walk, charge);
}

#endif  // MORVALIN_STRIP_BLOCKS

// The bytes of `from` up to the next "@" (or the end), copied to `to`;
// returns how many. Sixteen at a time where sixteen may be read, each block
// stored whole: `to` has room for them.
inline std::size_t copy_to_at_sign(const char* from, std::size_t size, const char* readable_end,
                                   char* to) {
  std::size_t done = 0;
#if defined(MORVALIN_SCAN16)
  while (readable_end - (from + done) >= 16) {
    const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), bytes16);
    const auto ats =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes16, _mm_set1_epi8(at_sign))));
    const std::size_t left = size - done;
    if (ats != 0) {
      return done + std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(ats)), left);
    }
    if (left <= 16) {
      return size;
    }
    done += 16;
  }
#else
  (void)readable_end;
#endif
  while (done < size && from[done] != at_sign) {
    to[done] = from[done];
    ++done;
  }
  return done;
}

// How many "@" the bytes of `from` begin with, at most `size`; sixteen at a
// time where sixteen may be read.
inline std::size_t run_of_at_signs(const char* from, std::size_t size, const char* readable_end) {
  std::size_t done = 0;
#if defined(MORVALIN_SCAN16)
  while (done < size && readable_end - (from + done) >= 16) {
    const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    const unsigned others =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes16, _mm_set1_epi8(at_sign)))) &
        0xFFFFU;
    if (others != 0) {
      return std::min(size, done + static_cast<std::size_t>(std::countr_zero(others)));
    }
    done += 16;
  }
#else
  (void)readable_end;
#endif
  while (done < size && from[done] == at_sign) {
    ++done;
  }
  return std::min(done, size);
}

}  // namespace

std::size_t strip_copy(StringSpace& strings, const char* from, std::size_t size,
                       const char* readable_end, char* to) {
  // The byte-by-byte pass, with the text before each "@" copied in bulk: only
  // an "@" can begin a marker, and a join can only follow a removal.
  Charge charge(strings);
  std::size_t kept = 0;
  std::size_t read = 0;
  while (read < size) {
    const std::size_t run = copy_to_at_sign(from + read, size - read, readable_end, to + kept);
    kept += run;
    read += run;
    if (read == size) {
      break;
    }
    if (read + 1 < size && from[read + 1] == capital_x) {
      charge.before_first(size, read);
      read = std::min(size, read + code_length);
      while (kept > 0 && read < size && to[kept - 1] == at_sign && from[read] == capital_x) {
        --kept;
        read = std::min(size, read + code_length - 1);
      }
    } else {
      // Of a run of "@", only the last can begin a marker.
      const std::size_t ats = run_of_at_signs(from + read, size - read, readable_end);
      const std::size_t plain = ats > 1 ? ats - 1 : 1;
      std::memset(to + kept, at_sign, plain);
      kept += plain;
      read += plain;
    }
  }
  if (charge.taken()) {
    strings.refund(charge.amount());
    strings.refund(size - kept);
  }
  return kept;
}

void strip_line(StringSpace& strings, std::string& line) {
  char* const text = line.data();
  const std::size_t size = line.size();
  Charge charge(strings);
#if defined(MORVALIN_STRIP_BLOCKS)
  const std::size_t kept = size >= sse_bytes && scan::shuffles(scan::chosen_kernel())
                               ? strip_blocks(text, size, charge)
                               : bytes(text, size, {0, 0}, size, charge).kept;
#else
  const std::size_t kept = bytes(text, size, {0, 0}, size, charge).kept;
#endif
  if (charge.taken()) {
    strings.refund(charge.amount());
    strings.refund(size - kept);
    line.resize(kept);
  }
}

}  // namespace morvalin
