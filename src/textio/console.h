#pragma once

// The console writer: every message of the run goes through print a line and
// print a piece. It keeps the column of the current line and decides where a
// line is broken. When standard output is not the console it writes a stream
// of bytes with CR LF line ends.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace morvalin {

class Console {
 public:
  static constexpr int default_width = 80;

  // Chooses the output form and takes the line width from the screen.
  explicit Console(Platform& platform);

  // Writes the text, then ends the line.
  void print_line(std::string_view text) { print(text, true); }
  // Writes the text and stays behind it on the same line.
  void print_piece(std::string_view text) { print(text, false); }

  [[nodiscard]] int width() const { return width_; }
  // The count of cells used on the current line, modulo 256.
  [[nodiscard]] std::uint8_t column() const { return column_; }

 private:
  void print(std::string_view text, bool end_line);
  void end_stream_line(std::string& out);

  Platform& platform_;
  int width_;
  std::uint8_t column_ = 0;
};

}  // namespace morvalin
