#include "platform/posix/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/cp437.h"
#include "platform/posix/control_sequences.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty names it.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
      continue;
    }
    std::string lower;
    for (const char* c = value; *c != '\0'; ++c) {
      lower.push_back(lower_ascii(*c));
    }
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

// The terminal that standard output shows, opened for reading and writing:
// its answers come as input from it. -1 when standard output is no terminal.
int open_terminal_of_stdout() {
  if (isatty(STDOUT_FILENO) == 0) {
    return -1;
  }
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) {
    return -1;
  }
  return open_retrying(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Input that comes as it is typed, without echo, and reads that do not wait.
bool set_quiet(int fd, const termios& saved) {
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &quiet) == 0;
}

// Reads what the terminal sends until it holds a cursor position report, or
// until the wait is over.
std::optional<ScreenPlace> await_cursor_report(int fd, const ControlSequences& sequences,
                                               std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string answer;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled <= 0) {
      return std::nullopt;
    }
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return std::nullopt;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
    if (std::optional<ScreenPlace> place = sequences.parse_cursor_report(answer)) {
      return place;
    }
  }
}

// Set and not empty: the user wants no colours.
bool colours_unwanted() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

const ControlSequences* HostTerminal::sequences() {
  if (!looked_up_) {
    looked_up_ = true;
    const char* type = std::getenv("TERM");
    if (isatty(STDOUT_FILENO) != 0 && type != nullptr) {
      sequences_ = ControlSequences::for_terminal(
          type, {.colours = !colours_unwanted(), .output = STDOUT_FILENO});
    }
  }
  return sequences_ ? &*sequences_ : nullptr;
}

bool HostTerminal::stdin_is_console() {
  return isatty(STDIN_FILENO) != 0;
}

bool HostTerminal::stdout_is_console() {
  return sequences() != nullptr;
}

void HostTerminal::write_stdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;  // what standard output does not take is lost
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void HostTerminal::discard_typed_ahead() {
  if (isatty(STDIN_FILENO) != 0) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void HostTerminal::wait_for_key() {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios one_key = saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    ending_signals::keep_terminal(STDIN_FILENO, saved);
    tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
  }
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    ending_signals::forget_terminal(STDIN_FILENO);
  }
}

std::optional<ScreenSize> HostTerminal::screen_size() {
  for (const int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      return ScreenSize{size.ws_col, size.ws_row};
    }
  }
  return std::nullopt;
}

std::optional<ScreenPlace> HostTerminal::cursor_position() {
  const ControlSequences* terminal = sequences();
  if (terminal == nullptr || terminal->cursor_query().empty()) {
    return std::nullopt;
  }
  const int fd = open_terminal_of_stdout();
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<ScreenPlace> place;
  termios saved{};
  const pid_t foreground = tcgetpgrp(fd);
  // A job in the background would be stopped for touching the terminal.
  if ((foreground < 0 || foreground == getpgrp()) && tcgetattr(fd, &saved) == 0) {
    ending_signals::keep_terminal(fd, saved);
    if (set_quiet(fd, saved)) {
      const std::string& ask = terminal->cursor_query();
      if (::write(fd, ask.data(), ask.size()) == static_cast<ssize_t>(ask.size())) {
        place =
            await_cursor_report(fd, *terminal, std::chrono::milliseconds(cursor_report_wait_ms));
      }
      tcsetattr(fd, TCSANOW, &saved);
    }
    ending_signals::forget_terminal(fd);
  }
  ::close(fd);
  return place;
}

// The screen services are called only while standard output is the console,
// so the sequences are there.

// What puts the screen back is made ready before the screen is set up.
void HostTerminal::start_screen(int text_rows) {
  utf8_ = locale_is_utf8();
  const std::string start = sequences()->start_screen(text_rows);
  text_rows_ = text_rows;
  try {
    prepare_release({1, 1});
  } catch (const std::bad_alloc&) {
    text_rows_ = 0;
    throw;
  }
  write_screen(start);
}

// Without memory for the sequence the glyphs are still shown, as their
// nearest ASCII characters where the cursor stands: a message is never lost
// for want of memory.
void HostTerminal::show_glyphs(ScreenPlace at, std::string_view bytes) {
  try {
    write_screen(sequences()->glyphs_at(at, bytes, utf8_));
  } catch (const std::bad_alloc&) {
    const ending_signals::Hold hold;
    for (const char byte : bytes) {
      const char ascii = cp437_ascii(static_cast<unsigned char>(byte));
      write_stdout(std::string_view(&ascii, 1));
    }
  }
  try {
    prepare_release({at.row, at.column + static_cast<int>(bytes.size())});
  } catch (const std::bad_alloc&) {
    // The release made ready before stays: its cursor is a little behind.
  }
}

void HostTerminal::move_cursor(ScreenPlace to) {
  write_screen(sequences()->cursor_to(to));
  prepare_release(to);
}

void HostTerminal::scroll_text_area() {
  write_screen(sequences()->scroll_text_area(text_rows_));
}

void HostTerminal::clear_text_area() {
  const int width = screen_size().value_or(ScreenSize{80, 0}).columns;
  write_screen(sequences()->clear_text_area(text_rows_, width));
}

void HostTerminal::beep() {
  write_stdout(sequences()->beep());
}

// The whole screen is the text area and the last row below it.
void HostTerminal::end_screen(ScreenPlace cursor) {
  const int rows = text_rows_ + 1;
  put_screen_back([&] { return sequences()->end_screen(rows, cursor); });
}

void HostTerminal::release_screen() {
  if (text_rows_ == 0) {
    return;
  }
  const int rows = text_rows_ + 1;
  put_screen_back([&] { return sequences()->release_screen(rows); });
}

// Without memory for the sequence, the bytes made ready for a signal put the
// screen back instead: the cursor then follows the last row written.
template <typename Sequence>
void HostTerminal::put_screen_back(Sequence&& sequence) {
  text_rows_ = 0;
  try {
    write_screen(sequence());
  } catch (const std::bad_alloc&) {
    ending_signals::write_screen_release();
  }
  ending_signals::screen_ended();
}

// The cursor goes to the start of the row after the last one written, where
// the shell's prompt follows.
void HostTerminal::prepare_release(ScreenPlace cursor) {
  std::string release = sequences()->end_screen(text_rows_ + 1, cursor);
  if (cursor.column > 1) {
    release += "\r\n";
  }
  ending_signals::screen_release(release);
}

void HostTerminal::write_screen(std::string_view sequence) {
  const ending_signals::Hold hold;
  write_stdout(sequence);
}

}  // namespace morvalin::posix
