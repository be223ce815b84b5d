#pragma once

// The console of a POSIX host: the standard streams, the keyboard behind
// standard input, and the terminal on standard output as the screen, driven
// by the control sequences its terminfo entry gives (control_sequences.h).
// Its glyphs are the PC character set's, in UTF-8 when the locale says so.
//
// Standard output counts as the console only when it is a terminal that the
// screen form can drive: a terminal type (TERM) the database knows, with
// cursor addressing and a scrolling region. Any other terminal, "dumb" among
// them, is written to as a redirected standard output is. NO_COLOR, set and
// not empty, leaves the colours as the terminal has them.
//
// The screen form is used only on the controlling terminal, with the run in
// its foreground. While it runs, the terminal echoes nothing: what is typed
// stays in its input, unshown, for whoever reads it after the run. The
// settings are put back at the end. The cursor query is made only when
// nothing waits in the terminal's input, and of the input nothing is read
// but up to the end of its answers (terminal_answers.h): an answer that
// comes after the short wait is taken out at the end of the run, which waits
// for it within a bound. A run continued in the background touches neither
// the settings nor the screen, and shows nothing, until it is in the
// foreground again.

#include <termios.h>

#include <optional>
#include <string_view>

#include "platform/console_services.h"
#include "platform/posix/control_sequences.h"

namespace morvalin::posix {

class HostConsole final : public ConsoleServices {
 public:
  // How long cursor_position waits for the terminal's answer.
  static constexpr int cursor_report_wait_ms = 500;

  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void write_stdout(std::string_view bytes) override;
  void discard_typed_ahead() override;
  void wait_for_key() override;

  std::optional<ScreenSize> screen_size() override;
  // Asks for a cursor position report and the device's attributes, and waits
  // a short time for the answers; none at once when the terminal cannot be
  // asked.
  std::optional<ScreenPlace> cursor_position() override;
  void start_screen(int text_rows) override;
  // After the run was stopped (SIGTSTP, SIGTTIN, SIGTTOU) and continued.
  bool screen_returned() override;
  void show_glyphs(ScreenPlace at, std::string_view bytes) override;
  void move_cursor(ScreenPlace to) override;
  void scroll_text_area() override;
  void clear_text_area() override;
  void beep() override;
  void end_screen(ScreenPlace cursor) override;

  // Gives the whole screen back to scrolling and the colours to their
  // defaults, when a run ends without putting the screen back itself.
  void release_screen();

 private:
  // The sequences of the terminal on standard output, looked up once; null
  // when it is no terminal the screen form can drive.
  const ControlSequences* sequences();
  // Writes a control sequence whole, with the signals that end or stop a run
  // held back, then makes ready what puts the screen back should a signal
  // come, with the cursor at `cursor`. Nothing while the screen is put back
  // for a stop.
  void draw(std::string_view sequence, std::optional<ScreenPlace> cursor);
  void prepare_release(ScreenPlace cursor);
  // Draws the sequence that ends the screen form, or writes what
  // prepare_release made ready when there is no memory to make it.
  template <typename Sequence>
  void put_screen_back(Sequence&& sequence);
  // Turns echo off for the run on the terminal of standard output, once.
  void hush_input();
  // Takes out an answer to the cursor query that is still owed, and puts the
  // terminal's settings back.
  void restore_input();
  // The terminal the run has hushed is the one on `fd`.
  [[nodiscard]] bool is_hushed_terminal(int fd) const;
  // The rows of the whole screen as it is now.
  int screen_rows();

  std::optional<ControlSequences> sequences_;
  bool looked_up_ = false;
  int text_rows_ = 0;  // while the screen is set up for the run
  bool utf8_ = false;
  // The terminal of standard output while the run has its echo off, with the
  // settings it had before and those of the run.
  int hushed_fd_ = -1;
  termios saved_{};
  termios hushed_{};
  bool hush_tried_ = false;
};

}  // namespace morvalin::posix
