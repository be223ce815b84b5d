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

#include <optional>
#include <string_view>

#include "platform/console_services.h"
#include "platform/posix/control_sequences.h"

namespace morvalin::posix {

class HostTerminal final : public ConsoleServices {
 public:
  // How long cursor_position waits for the terminal's answer.
  static constexpr int cursor_report_wait_ms = 500;

  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void write_stdout(std::string_view bytes) override;
  void discard_typed_ahead() override;
  void wait_for_key() override;

  std::optional<ScreenSize> screen_size() override;
  // Asks with a cursor position report and waits a short time for the answer;
  // none at once when the terminal cannot be asked.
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
  // The rows of the whole screen as it is now.
  int screen_rows();

  std::optional<ControlSequences> sequences_;
  bool looked_up_ = false;
  int text_rows_ = 0;  // while the screen is set up for the run
  bool utf8_ = false;
};

}  // namespace morvalin::posix
