#include "platform/posix/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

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

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Where `release`, made for a screen of `rows` rows, writes that count in
// decimal: the first number in which it differs from `taller`, the same
// made for one row more. None when the count is not written so.
ending_signals::RowsField rows_field(const std::string& release, const std::string& taller,
                                     int rows) {
  const auto differ = std::mismatch(release.begin(), release.end(), taller.begin(), taller.end());
  auto start = differ.first;
  while (start != release.begin() && is_digit(*(start - 1))) {
    --start;
  }
  auto end = differ.first;
  while (end != release.end() && is_digit(*end)) {
    ++end;
  }
  if (start == end || end - start > 5) {
    return {};
  }
  const int written = std::stoi(std::string(start, end));
  return {.at = static_cast<std::size_t>(start - release.begin()),
          .length = static_cast<std::size_t>(end - start),
          .rows = rows,
          .written = written};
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

void HostTerminal::start_screen(int text_rows) {
  text_rows_ = text_rows;
  utf8_ = locale_is_utf8();
  const std::string start = sequences()->start_screen(text_rows);
  const ending_signals::Hold hold;
  write_stdout(start);
  prepare_release({1, 1});
}

bool HostTerminal::screen_returned() {
  return ending_signals::screen_returned();
}

void HostTerminal::show_glyphs(ScreenPlace at, std::string_view bytes) {
  draw(sequences()->glyphs_at(at, bytes, utf8_),
       ScreenPlace{at.row, at.column + static_cast<int>(bytes.size())});
}

void HostTerminal::move_cursor(ScreenPlace to) {
  draw(sequences()->cursor_to(to), to);
}

void HostTerminal::scroll_text_area() {
  draw(sequences()->scroll_text_area(text_rows_), std::nullopt);
}

void HostTerminal::clear_text_area() {
  const int width = screen_size().value_or(ScreenSize{80, 0}).columns;
  draw(sequences()->clear_text_area(text_rows_, width), std::nullopt);
}

void HostTerminal::beep() {
  draw(sequences()->beep(), std::nullopt);
}

// The whole screen is the size the terminal has now; a screen put back for
// a stop is not touched again.
void HostTerminal::end_screen(ScreenPlace cursor) {
  const std::string end = sequences()->end_screen(screen_rows(), cursor);
  text_rows_ = 0;
  draw(end, std::nullopt);
  ending_signals::screen_ended();
}

void HostTerminal::release_screen() {
  if (text_rows_ == 0) {
    return;
  }
  const std::string release = sequences()->release_screen(screen_rows());
  text_rows_ = 0;
  draw(release, std::nullopt);
  ending_signals::screen_ended();
}

int HostTerminal::screen_rows() {
  const std::optional<ScreenSize> size = screen_size();
  return size ? size->rows : text_rows_ + 1;
}

// The cursor goes to the start of the row after the last one written, where
// the shell's prompt follows.
void HostTerminal::prepare_release(ScreenPlace cursor) {
  const int rows = screen_rows();
  std::string release = sequences()->end_screen(rows, cursor);
  if (cursor.column > 1) {
    release += "\r\n";
  }
  ending_signals::screen_release(
      release, rows_field(release, sequences()->end_screen(rows + 1, cursor), rows));
}

void HostTerminal::draw(std::string_view sequence, std::optional<ScreenPlace> cursor) {
  const ending_signals::Hold hold;
  if (ending_signals::screen_away()) {
    return;
  }
  write_stdout(sequence);
  if (cursor) {
    prepare_release(*cursor);
  }
}

}  // namespace morvalin::posix
