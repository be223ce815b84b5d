#include "platform/posix/host_console.h"

#include <unistd.h>

#include "platform/posix/cursor_request.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/keyboard.h"

namespace morvalin::posix {

bool HostConsole::stdin_is_console() {
  return posix::stdin_is_console();
}

bool HostConsole::stdout_is_console() {
  return screen_.sequences() != nullptr;
}

void HostConsole::write_stdout(std::string_view bytes) {
  write_retrying(STDOUT_FILENO, bytes);
}

void HostConsole::discard_typed_ahead() {
  posix::discard_typed_ahead();
}

void HostConsole::wait_for_key() {
  posix::wait_for_key(settings_.is_hushed_terminal(STDIN_FILENO));
}

std::optional<ScreenSize> HostConsole::screen_size() {
  return posix::screen_size();
}

std::optional<ScreenPlace> HostConsole::cursor_position() {
  const ControlSequences* terminal = screen_.sequences();
  if (terminal == nullptr) {
    return std::nullopt;
  }
  settings_.hush();
  return request_cursor_position(*terminal, settings_, cursor_report_wait_ms);
}

// The screen services are called only while standard output is the console,
// so the sequences are there.

void HostConsole::start_screen(int text_rows) {
  settings_.hush();
  screen_.start(text_rows);
}

bool HostConsole::screen_returned() {
  return TerminalScreen::returned();
}

void HostConsole::show_glyphs(ScreenPlace at, std::string_view bytes) {
  screen_.show_glyphs(at, bytes);
}

void HostConsole::move_cursor(ScreenPlace to) {
  screen_.move_cursor(to);
}

void HostConsole::scroll_text_area() {
  screen_.scroll_text_area();
}

void HostConsole::clear_text_area() {
  screen_.clear_text_area();
}

void HostConsole::beep() {
  screen_.beep();
}

void HostConsole::end_screen(ScreenPlace cursor) {
  screen_.end(cursor);
  settings_.restore();
}

void HostConsole::restore_screen() {
  settings_.restore();
  screen_.restore();
}

}  // namespace morvalin::posix
