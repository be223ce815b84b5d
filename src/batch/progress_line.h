#pragma once

// The progress line a batch keeps on standard error while that is a
// terminal: "1,234 of 2,000 files, 850 a second, 1 s left", drawn over
// itself with a carriage return and blanks (the one control a terminal of
// any kind takes alike), at most every redraw_milliseconds, and taken off
// before any other line is written and at the end.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/batch_streams.h"

namespace morvalin::batch {

inline constexpr std::uint64_t redraw_milliseconds = 100;

class ProgressLine {
 public:
  // Draws nothing when `shown` is false.
  ProgressLine(BatchStreams& streams, bool shown, std::size_t files, std::uint64_t start)
      : streams_(streams), shown_(shown), files_(files), start_(start), drawn_at_(start) {}

  // Draws the line for `done` files at `now`, unless it was drawn less than
  // redraw_milliseconds before.
  void update(std::size_t done, std::uint64_t now);
  // Takes the line off the terminal, if it is there.
  void clear();

  // The text of the line for `done` files after `elapsed` milliseconds.
  static std::string text(std::size_t done, std::size_t files, std::uint64_t elapsed);

 private:
  BatchStreams& streams_;
  bool shown_;
  std::size_t files_;
  std::uint64_t start_;
  std::uint64_t drawn_at_;
  std::size_t width_ = 0;  // of the line on the terminal; 0 when none is
};

}  // namespace morvalin::batch
