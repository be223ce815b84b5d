#pragma once

// The console writer: every message of the run goes through print a line and
// print a piece. It keeps the column of the current line and decides where a
// line is broken. At the console it shows the messages on the text screen,
// cut at the screen's width, scrolling only the text area (every row but the
// last), following the screen's size as it changes. When standard output is
// not the console, or its screen has fewer than three rows (no text area of
// two rows) or no column when the run starts, it writes a stream of bytes
// with CR LF line ends instead, and never touches the screen.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_services.h"

namespace morvalin {

class Console {
 public:
  static constexpr int default_width = 80;
  static constexpr int default_rows = 25;

  // Chooses the output form and reads the line width from the screen. At the
  // console it also readies the screen where its cursor stands.
  explicit Console(ConsoleServices& console);

  // Writes the text, then ends the line.
  void print_line(std::string_view text) { print(text, true); }
  // Writes the text and stays behind it on the same line.
  void print_piece(std::string_view text) { print(text, false); }

  // Delivers bytes the way standard output delivers them to the console,
  // outside the line rules. In the stream form the bytes are written
  // unchanged, one call for each byte. On the screen a carriage return goes
  // to column 1, a line feed one row down, and every other byte shows its
  // glyph, wrapping at the end of the row.
  void write_through(std::string_view bytes);

  // Restores the screen as the start found it, with the cursor where the
  // last message left it. Nothing is shown after this.
  void finish();

  [[nodiscard]] bool on_screen() const { return screen_; }
  [[nodiscard]] int width() const { return width_; }
  // The count of cells used on the current line: modulo 256 in the stream
  // form, from 0 to the width on the screen.
  [[nodiscard]] int column() const { return column_; }

 private:
  void claim_screen(std::optional<ScreenSize> size);
  void follow_screen();
  void print(std::string_view text, bool end_line);
  void print_stream(std::string_view text, bool end_line);
  void print_screen(std::string_view text, bool end_line);
  void print_screen_byte(char ch, bool shows_ff);
  void move_for_control(unsigned char byte);

  // Screen form.
  void show(char byte);
  void end_screen_line();
  void flush_glyphs();
  // The cursor stands on `row` of the screen, as far as the screen can tell:
  // where it cannot, on none.
  [[nodiscard]] bool cursor_on_row(int row);
  // The column the screen's cursor shows: a full row's last.
  [[nodiscard]] int cursor_column() const { return std::min(column_ + 1, width_); }
  [[nodiscard]] int text_rows() const { return rows_ - 1; }

  ConsoleServices& console_;
  bool screen_ = false;
  bool finished_ = false;
  int width_ = default_width;
  int rows_ = default_rows;
  int column_ = 0;
  // Glyphs shown on one row but not yet handed to the platform.
  std::string glyphs_;
};

}  // namespace morvalin
