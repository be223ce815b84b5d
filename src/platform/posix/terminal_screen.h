#pragma once

// The terminal on standard output as the screen, driven by the control
// sequences its terminfo entry gives (control_sequences.h). Its glyphs are
// the PC character set's, in UTF-8 when the locale says so.
//
// Standard output is a screen only when it is a terminal that the screen form
// can drive: a terminal type (TERM) the database knows, with cursor
// addressing and a scrolling region. Any other terminal, "dumb" among them,
// is written to as a redirected standard output is. NO_COLOR, set and not
// empty, leaves the colours as the terminal has them.
//
// The terminal is written to and never read: the screen form draws from
// where the cursor stands, and the run counts its column itself.
//
// The screen form is used only on the controlling terminal, with the run in
// its foreground. What restores the screen is saved with the ending signals
// (ending_signals.h) as the run goes, so that a signal leaves the terminal as
// the run found it. A run in the background sends the terminal no control
// sequence: its messages go out as plain lines, the glyphs and a CR LF at
// each line end, until the run is in the foreground again.

#include <optional>
#include <string_view>

#include "platform/console_services.h"
#include "platform/posix/control_sequences.h"

namespace morvalin::posix {

// The size of the terminal on standard output, or on standard input or
// standard error when standard output is none.
std::optional<ScreenSize> screen_size();

class TerminalScreen {
 public:
  // The sequences of the terminal on standard output, looked up once; null
  // when it is no terminal the screen form can drive.
  const ControlSequences* sequences();

  // The calls below are made only while sequences() is not null.
  // What restores the screen is made ready before the screen is set up.
  void start(int text_rows);
  // After the run was stopped (SIGTSTP, SIGTTIN, SIGTTOU) and continued.
  static bool returned();
  void show_glyphs(std::string_view bytes);
  void new_line();
  void move_cursor(int rows, int column);
  void home_cursor();
  void clear_text_area();
  void beep();
  // Restores the screen; the cursor stays where it stands.
  void end();

 private:
  // Writes a control sequence whole, with the signals that end or stop a run
  // held back, then makes ready what restores the screen should a signal
  // come. While the run is in the background, or the screen is the user's
  // after a stop, `plain` goes out instead.
  void draw(std::string_view sequence, std::string_view plain = {});
  void prepare_restore();
  // The rows of the whole screen as it is now.
  [[nodiscard]] int screen_rows() const;

  std::optional<ControlSequences> sequences_;
  bool looked_up_ = false;
  int text_rows_ = 0;  // while the screen is set up for the run
  int column_ = 1;     // the cursor's column, as the run has moved it
  bool utf8_ = false;
};

}  // namespace morvalin::posix
