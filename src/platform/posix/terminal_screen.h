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
// The screen form is used only on the controlling terminal, with the run in
// its foreground. What restores the screen is saved with the ending signals
// (ending_signals.h) as the run goes, so that a signal leaves the terminal as
// the run found it. A run continued in the background does not touch the
// screen, and shows nothing, until it is in the foreground again.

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
  void show_glyphs(ScreenPlace at, std::string_view bytes);
  void move_cursor(ScreenPlace to);
  void scroll_text_area();
  void clear_text_area();
  void beep();
  // Restores the screen with the cursor at `cursor`.
  void end(ScreenPlace cursor);
  // Restores scrolling to the whole screen and the colours to their
  // defaults, when a run ends without restoring the screen itself.
  void restore();

 private:
  // Writes a control sequence whole, with the signals that end or stop a run
  // held back, then makes ready what restores the screen should a signal
  // come, with the cursor at `cursor`. Nothing while the screen is restored
  // for a stop.
  void draw(std::string_view sequence, std::optional<ScreenPlace> cursor);
  void prepare_restore(ScreenPlace cursor);
  // Draws the sequence that ends the screen form, or writes what
  // prepare_restore made ready when there is no memory to make it.
  template <typename Sequence>
  void restore_with(Sequence&& sequence);
  // The rows of the whole screen as it is now.
  [[nodiscard]] int screen_rows() const;

  std::optional<ControlSequences> sequences_;
  bool looked_up_ = false;
  int text_rows_ = 0;  // while the screen is set up for the run
  bool utf8_ = false;
};

}  // namespace morvalin::posix
