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
  // scrolling or clearing leaves is light grey on black (attribute 7).

  // Where the screen's cursor stands, asked of the screen; none when no answer
  // comes within a short time.
  virtual std::optional<ScreenPlace> cursor_position() = 0;
  // Readies the screen for the run: a text area of rows 1 to text_rows, and
  // light grey on black for what is written. Called again when the screen's
  // size has changed, or when it was returned.
  virtual void start_screen(int text_rows) = 0;
  // True once after the user has taken the screen away from the run and
  // returned it (the run was suspended and resumed): what start_screen set up is
  // gone, and the cursor may stand anywhere. Until start_screen readies the
  // screen again, the screen services show nothing.
  virtual bool screen_returned() { return false; }
  // Shows the glyphs of the PC character set for the bytes, from the cell
  // `at` rightwards; the bytes never reach past the row's last column. Every
  // byte is a character here, never a control code.
  virtual void show_glyphs(ScreenPlace at, std::string_view bytes) = 0;
  virtual void move_cursor(ScreenPlace to) = 0;
  // Scrolls the text area up by one row; its bottom row becomes blank.
  virtual void scroll_text_area() = 0;
  // Blanks every row of the text area.
  virtual void clear_text_area() = 0;
  virtual void beep() = 0;
  // Restores what start_screen changed and leaves the cursor at `cursor`.
  virtual void end_screen(ScreenPlace cursor) = 0;
};

}  // namespace morvalin
