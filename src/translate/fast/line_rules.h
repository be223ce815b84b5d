#pragma once

// The reader's rules for one line, as the whole-buffer pass takes the lines
// that the blocks do not: where a line stops, and where the input goes on
// after it. Only whole_buffer_pass.cpp includes it.

#include <cstdint>
#include <optional>

#include "runtime/text_bytes.h"
#include "textio/byte_scan.h"

namespace morvalin::fast {

// How the pass stops in a window: after a line taken, for more of the file,
// at a line it hands back to the line-by-line pass, or at the end of the data.
enum class Stop : std::uint8_t { taken, more, hand_back, end_of_data };
struct Reached {
  const char* next;  // the first byte not taken
  Stop stop;
};

// Where a line stops as the reader takes it: at the carriage return that ends
// it, a 0x1A or `end`, scanned from `resume`; and whether a NUL came first.
struct LineStop {
  const char* at;
  bool nuls;
};

inline LineStop line_stop(const char* floor, const char* end, const char* resume_at,
                          bool after_lf) {
  const char* stop = resume_at;
  bool nuls = false;
  for (;;) {
    if (after_lf) {
      // Line feeds run on, and a carriage return right after them stays in
      // the line; anything else is taken as below.
      if (stop == end) {
        break;
      }
      if (*stop == text_byte::lf) {
        ++stop;
        continue;
      }
      after_lf = false;
      if (*stop == text_byte::cr) {
        ++stop;
        continue;
      }
    }
    stop = scan::find_first_of<text_byte::cr, text_byte::lf, text_byte::nul,
                               text_byte::end_of_file_mark>(floor, stop, end);
    if (stop == end || (*stop != text_byte::nul && *stop != text_byte::lf)) {
      break;
    }
    nuls = nuls || *stop == text_byte::nul;
    after_lf = *stop == text_byte::lf;
    ++stop;
  }
  return {stop, nuls};
}

// What a line that stops at `stop` comes to before it is taken: the end of
// the data, or a wait for more of the file; nothing when it is a line.
inline std::optional<Reached> before_taking(const char* line, const char* stop, const char* end,
                                            bool final) {
  if (stop == end && !final) {
    return Reached{line, Stop::more};
  }
  if (stop == end && line == end) {
    return Reached{line, Stop::end_of_data};
  }
  if (stop != end && *stop == text_byte::end_of_file_mark && stop == line) {
    return Reached{line, Stop::end_of_data};
  }
  if (stop != end && *stop == text_byte::cr && stop + 1 == end && !final) {
    return Reached{line, Stop::more};  // whether a line feed follows is not known yet
  }
  return std::nullopt;
}

// Where the input goes on after a line taken that stops at `stop`.
inline Reached after_taking(const char* stop, const char* end, bool final) {
  if (stop == end) {
    return {end, Stop::end_of_data};
  }
  if (*stop == text_byte::end_of_file_mark) {
    return {stop, Stop::end_of_data};
  }
  // A carriage return; a line feed right after it belongs to the line end.
  const char* after = stop + 1;
  if (after < end && *after == text_byte::lf) {
    ++after;
  }
  return {after, after == end && final ? Stop::end_of_data : Stop::taken};
}

}  // namespace morvalin::fast
