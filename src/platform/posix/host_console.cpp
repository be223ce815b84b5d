/*
 * Forwards each console call: keyboard and size requests to free functions of the namespace, plain
 * output to write_retrying, and screen work to the one TerminalScreen member.
 */
#include "platform/posix/host_console.h"

#include <unistd.h>

#include "platform/posix/host_errors.h"
#include "platform/posix/keyboard.h"

namespace morvalin::posix {

// The posix:: qualifier is needed here and below: the bare name would find the member itself and
// recurse without end.
bool HostConsole::stdin_is_console() {
  return posix::stdin_is_console();
}

bool HostConsole::stdout_is_console() {
  return screen_.sequences() != nullptr;
}

// A partial write goes on with the remaining bytes, and an interrupted one is repeated even after
// give_up_interrupted_calls.
void HostConsole::write_stdout(std::string_view bytes) {
  write_retrying(STDOUT_FILENO, bytes);
}

void HostConsole::discard_typed_ahead() {
  posix::discard_typed_ahead();
}

void HostConsole::wait_for_key() {
  posix::wait_for_key();
}

std::optional<ScreenSize> HostConsole::screen_size() {
  return posix::screen_size();
}

// The screen services are called only while standard output is the console,
// so the sequences are there.

void HostConsole::start_screen(int text_rows) {
  screen_.start(text_rows);
}

bool HostConsole::screen_returned() {
  return TerminalScreen::returned();
}

void HostConsole::show_glyphs(std::string_view bytes) {
  screen_.show_glyphs(bytes);
}

void HostConsole::new_line() {
  screen_.new_line();
}

void HostConsole::move_cursor(int rows, int column) {
  screen_.move_cursor(rows, column);
}

void HostConsole::home_cursor() {
  screen_.home_cursor();
}

void HostConsole::clear_text_area() {
  screen_.clear_text_area();
}

void HostConsole::beep() {
  screen_.beep();
}

void HostConsole::end_screen() {
  screen_.end();
}

// Same work as end_screen, but outside the ConsoleServices overrides.
void HostConsole::restore_screen() {
  screen_.end();
}

}  // namespace morvalin::posix
