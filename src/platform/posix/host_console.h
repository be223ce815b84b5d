#pragma once

// The console of a POSIX host: the standard streams, the keyboard behind
// standard input (keyboard.h), and the terminal on standard output as the
// screen (terminal_screen.h), when it is one the screen form can drive.
//
// The terminal is written to and never read, and its settings are never
// changed, but for the one key the key wait reads (keyboard.h). A run in the
// background writes its messages as plain lines.

#include <optional>
#include <string_view>

#include "platform/console_services.h"
#include "platform/posix/terminal_screen.h"

namespace morvalin::posix {

class HostConsole final : public ConsoleServices {
 public:
  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void write_stdout(std::string_view bytes) override;
  void discard_typed_ahead() override;
  void wait_for_key() override;

  std::optional<ScreenSize> screen_size() override;
  // None: the terminal is never asked.
  std::optional<ScreenPlace> cursor_position() override { return std::nullopt; }
  void start_screen(int text_rows) override;
  // After the run was stopped (SIGTSTP, SIGTTIN, SIGTTOU) and continued.
  bool screen_returned() override;
  void show_glyphs(std::string_view bytes) override;
  void new_line() override;
  void move_cursor(int rows, int column) override;
  void home_cursor() override;
  void clear_text_area() override;
  void beep() override;
  void end_screen() override;

  // Restores scrolling to the whole screen and the colours to their
  // defaults, when a run ends without restoring the screen itself.
  void restore_screen();

 private:
  TerminalScreen screen_;
};

}  // namespace morvalin::posix
