#include "platform/posix/host_console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/cp437.h"
#include "platform/posix/control_sequences.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/terminal_answers.h"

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

// The run's settings: no echo, of the keys nor of a new line.
termios without_echo(const termios& saved) {
  termios hushed = saved;
  hushed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  return hushed;
}

// This process group is the foreground one of the terminal on `fd`, which is
// its controlling terminal.
bool in_foreground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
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

const ControlSequences* HostConsole::sequences() {
  if (!looked_up_) {
    looked_up_ = true;
    const char* type = std::getenv("TERM");
    // Only the controlling terminal, with the run in its foreground: another
    // terminal's input is someone else's, and a job in the background would
    // draw under the shell.
    if (isatty(STDOUT_FILENO) != 0 && type != nullptr && in_foreground(STDOUT_FILENO)) {
      sequences_ = ControlSequences::for_terminal(
          type, {.colours = !colours_unwanted(), .output = STDOUT_FILENO});
    }
  }
  return sequences_ ? &*sequences_ : nullptr;
}

bool HostConsole::stdin_is_console() {
  return isatty(STDIN_FILENO) != 0;
}

bool HostConsole::stdout_is_console() {
  return sequences() != nullptr;
}

void HostConsole::write_stdout(std::string_view bytes) {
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

void HostConsole::discard_typed_ahead() {
  // An answer still owed would otherwise come as the key awaited.
  terminal_answers::settle_all();
  if (isatty(STDIN_FILENO) != 0) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void HostConsole::wait_for_key() {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  const bool kept_already = is_hushed_terminal(STDIN_FILENO);
  if (terminal) {
    termios one_key = saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    // The run's own settings of this terminal are the ones an ending signal
    // puts back, not the echo-less ones in force now.
    if (!kept_already) {
      ending_signals::keep_terminal(STDIN_FILENO, saved);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
  }
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (!kept_already) {
      ending_signals::forget_terminal(STDIN_FILENO);
    }
  }
}

std::optional<ScreenSize> HostConsole::screen_size() {
  for (const int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      return ScreenSize{size.ws_col, size.ws_row};
    }
  }
  return std::nullopt;
}

void HostConsole::hush_input() {
  if (hush_tried_) {
    return;
  }
  hush_tried_ = true;
  const int fd = open_terminal_of_stdout();
  if (fd < 0) {
    return;
  }
  const pid_t foreground = tcgetpgrp(fd);
  // A job in the background would be stopped for touching the terminal.
  if ((foreground >= 0 && foreground != getpgrp()) || tcgetattr(fd, &saved_) != 0) {
    ::close(fd);
    return;
  }
  hushed_ = without_echo(saved_);
  ending_signals::keep_terminal(fd, saved_);
  if (tcsetattr(fd, TCSANOW, &hushed_) != 0) {
    ending_signals::forget_terminal(fd);
    ::close(fd);
    return;
  }
  hushed_fd_ = fd;
}

// A run in the background leaves the settings as the stop left them: the
// shell's.
void HostConsole::restore_input() {
  if (hushed_fd_ < 0) {
    return;
  }
  if (in_foreground(hushed_fd_)) {
    terminal_answers::settle_all();
    tcsetattr(hushed_fd_, TCSANOW, &saved_);
  }
  terminal_answers::end();
  ending_signals::forget_terminal(hushed_fd_);
  ::close(hushed_fd_);
  hushed_fd_ = -1;
}

bool HostConsole::is_hushed_terminal(int fd) const {
  struct stat hushed {};
  struct stat other {};
  return hushed_fd_ >= 0 && fstat(hushed_fd_, &hushed) == 0 && fstat(fd, &other) == 0 &&
         hushed.st_rdev == other.st_rdev && S_ISCHR(other.st_mode);
}

std::optional<ScreenPlace> HostConsole::cursor_position() {
  const ControlSequences* terminal = sequences();
  if (terminal == nullptr) {
    return std::nullopt;
  }
  hush_input();
  const int fd = hushed_fd_;
  const std::string& ask = terminal->cursor_query();
  if (fd < 0 || ask.empty() || !in_foreground(fd)) {
    return std::nullopt;
  }
  terminal_answers::begin(fd, hushed_);
  // Keys typed ahead would come before the answers: rather than read them,
  // the run does without the answer. Answers still owed to a question asked
  // before a stop come before this one's, and are told from it.
  if (terminal_answers::owed() == 0 && terminal_answers::input_waiting()) {
    return std::nullopt;
  }
  {
    const ending_signals::Hold hold;
    if (::write(fd, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) {
      return std::nullopt;
    }
    terminal_answers::asked();
  }
  terminal_answers::PositionAnswer answer;
  terminal_answers::settle(cursor_report_wait_ms, true, &answer);
  if (answer.size == 0) {
    return std::nullopt;
  }
  return terminal->parse_cursor_report(std::string_view(answer.bytes, answer.size));
}

// The screen services are called only while standard output is the console,
// so the sequences are there.

// What puts the screen back is made ready before the screen is set up.
void HostConsole::start_screen(int text_rows) {
  hush_input();
  utf8_ = locale_is_utf8();
  const std::string start = sequences()->start_screen(text_rows);
  text_rows_ = text_rows;
  const ending_signals::Hold hold;
  try {
    prepare_release({1, 1});
  } catch (const std::bad_alloc&) {
    text_rows_ = 0;
    throw;
  }
  if (ending_signals::in_background()) {
    ending_signals::screen_left();
  } else if (!ending_signals::screen_away()) {
    write_stdout(start);
  }
}

bool HostConsole::screen_returned() {
  return ending_signals::screen_returned();
}

// Without memory for the sequence the glyphs are still shown, as their
// nearest ASCII characters where the cursor stands: a message is never lost
// for want of memory.
void HostConsole::show_glyphs(ScreenPlace at, std::string_view bytes) {
  const ScreenPlace after{at.row, at.column + static_cast<int>(bytes.size())};
  try {
    draw(sequences()->glyphs_at(at, bytes, utf8_), after);
  } catch (const std::bad_alloc&) {
    const ending_signals::Hold hold;
    if (ending_signals::screen_away() || ending_signals::in_background()) {
      return;
    }
    for (const char byte : bytes) {
      const char ascii = cp437_ascii(static_cast<unsigned char>(byte));
      write_stdout(std::string_view(&ascii, 1));
    }
  }
}

void HostConsole::move_cursor(ScreenPlace to) {
  draw(sequences()->cursor_to(to), to);
}

void HostConsole::scroll_text_area() {
  draw(sequences()->scroll_text_area(text_rows_), std::nullopt);
}

void HostConsole::clear_text_area() {
  const int width = screen_size().value_or(ScreenSize{80, 0}).columns;
  draw(sequences()->clear_text_area(text_rows_, width), std::nullopt);
}

void HostConsole::beep() {
  draw(sequences()->beep(), std::nullopt);
}

// The whole screen is the size the terminal has now; a screen put back for
// a stop is not touched again.
void HostConsole::end_screen(ScreenPlace cursor) {
  const int rows = screen_rows();
  put_screen_back([&] { return sequences()->end_screen(rows, cursor); });
  restore_input();
}

void HostConsole::release_screen() {
  restore_input();
  if (text_rows_ == 0) {
    return;
  }
  const int rows = screen_rows();
  put_screen_back([&] { return sequences()->release_screen(rows); });
}

// Without memory for the sequence, the bytes made ready for a signal put the
// screen back instead: the cursor then follows the last row written.
template <typename Sequence>
void HostConsole::put_screen_back(Sequence&& sequence) {
  text_rows_ = 0;
  try {
    draw(sequence(), std::nullopt);
  } catch (const std::bad_alloc&) {
    ending_signals::write_screen_release();
  }
  ending_signals::screen_ended();
}

int HostConsole::screen_rows() {
  const std::optional<ScreenSize> size = screen_size();
  return size ? size->rows : text_rows_ + 1;
}

// The cursor goes to the start of the row after the last one written, where
// the shell's prompt follows.
void HostConsole::prepare_release(ScreenPlace cursor) {
  const int rows = screen_rows();
  std::string release = sequences()->end_screen(rows, cursor);
  if (cursor.column > 1) {
    release += "\r\n";
  }
  ending_signals::screen_release(
      release, rows_field(release, sequences()->end_screen(rows + 1, cursor), rows));
}

void HostConsole::draw(std::string_view sequence, std::optional<ScreenPlace> cursor) {
  const ending_signals::Hold hold;
  if (ending_signals::in_background()) {
    ending_signals::screen_left();
  }
  if (ending_signals::screen_away()) {
    return;
  }
  write_stdout(sequence);
  if (cursor) {
    try {
      prepare_release(*cursor);
    } catch (const std::bad_alloc&) {
      // The release made ready before stays: its cursor is a little behind.
    }
  }
}

}  // namespace morvalin::posix
