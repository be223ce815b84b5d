#pragma once

// The console: the standard streams, the keyboard behind standard input, and
// the text screen the user sits at.

#include <optional>
#include <string_view>

namespace morvalin {

struct ScreenSize {
  int columns = 0;
  int rows = 0;
};

// A character cell of the screen; row 1, column 1 is the top left.
struct ScreenPlace {
  int row = 0;
  int column = 0;
  friend bool operator==(const ScreenPlace&, const ScreenPlace&) = default;
};

class ConsoleServices {
 public:
  ConsoleServices() = default;
  ConsoleServices(const ConsoleServices&) = delete;
  ConsoleServices& operator=(const ConsoleServices&) = delete;
  ConsoleServices(ConsoleServices&&) = delete;
  ConsoleServices& operator=(ConsoleServices&&) = delete;
  virtual ~ConsoleServices() = default;

  // --- Standard streams and keyboard ---------------------------------------

  virtual bool stdin_is_console() = 0;
  virtual bool stdout_is_console() = 0;
  // Delivers bytes to standard output; bytes it does not take are lost.
  virtual void write_stdout(std::string_view bytes) = 0;
  virtual void discard_typed_ahead() = 0;
  // Waits for one key press, without echo.
  virtual void wait_for_key() = 0;

  // --- Screen ----------------------------------------------------------------

  // Columns and rows of the screen the user sits at, when they can be read.
  virtual std::optional<ScreenSize> screen_size() = 0;

  // The screen services below are used only while standard output is the
  // console. The text area is rows 1 to text_rows; the rows below it are never
  // written, scrolled or cleared. Every character shown and every blank that
  // scrolling or clearing leaves is light grey on black (attribute 7). The
  // screen keeps the cursor: each service acts where it stands.

  // Where the screen's cursor stands, when the screen can tell without a
  // question to the user's terminal; none otherwise.
  virtual std::optional<ScreenPlace> cursor_position() = 0;
  // Readies the screen for the run from where the cursor stands: a text area
  // of rows 1 to text_rows, and light grey on black for what is written. The
  // cursor keeps its column where cursor_position tells it, and goes to
  // column 1 otherwise. A cursor below the text area goes up to its bottom
  // row, and the text area scrolls up by one row, so that the row the cursor
  // stood on stays in view. Called again when the screen's size has changed,
  // or when it was returned.
  virtual void start_screen(int text_rows) = 0;
  // True once after the user has taken the screen away from the run and
  // returned it (the run was suspended and resumed): what start_screen set up is
  // gone, and the cursor may stand anywhere. Until start_screen readies the
  // screen again, the screen services show nothing.
  virtual bool screen_returned() { return false; }
  // Shows the glyphs of the PC character set for the bytes at the cursor,
  // rightwards, and leaves the cursor behind them; the bytes never reach past
  // the row's last column. Every byte is a character here, never a control
  // code.
  virtual void show_glyphs(std::string_view bytes) = 0;
  // The cursor to column 1 of the next row; on the bottom row of the text
  // area the text area scrolls up by one row instead, its bottom row blank.
  virtual void new_line() = 0;
  // The cursor `rows` rows down (up, when negative), staying inside the text
  // area, then to `column` of its row.
  virtual void move_cursor(int rows, int column) = 0;
  // The cursor to row 1, column 1.
  virtual void home_cursor() = 0;
  // Blanks every row of the text area; the cursor goes to row 1, column 1.
  virtual void clear_text_area() = 0;
  virtual void beep() = 0;
  // Restores what start_screen changed; the cursor stays where it stands.
  virtual void end_screen() = 0;
};

}  // namespace morvalin
