#pragma once

// The console of a POSIX host: the standard streams, the keyboard behind
// standard input (keyboard.h), and the terminal on standard output as the
// screen (terminal_screen.h), when it is one the screen form can drive.
//
// While the screen form runs, the terminal echoes nothing, and its settings
// are restored at the end (terminal_settings.h). The cursor query is the
// run's one question to the terminal (cursor_request.h). A run continued in
// the background touches neither the settings nor the screen, and shows
// nothing, until it is in the foreground again.

#include <optional>
#include <string_view>

#include "platform/console_services.h"
#include "platform/posix/terminal_screen.h"
#include "platform/posix/terminal_settings.h"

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

  // Restores scrolling to the whole screen and the colours to their
  // defaults, when a run ends without restoring the screen itself.
  void restore_screen();

 private:
  TerminalScreen screen_;
  TerminalSettings settings_;
};

}  // namespace morvalin::posix
