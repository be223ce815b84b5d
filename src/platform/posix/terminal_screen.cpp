#include "platform/posix/terminal_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/cp437.h"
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

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Where `restoring`, made for a screen of `rows` rows, writes that count in
// decimal: the first number in which it differs from `taller`, the same
// made for one row more. None when the count is not written so.
ending_signals::RowsField rows_field(const std::string& restoring, const std::string& taller,
                                     int rows) {
  const auto differ =
      std::mismatch(restoring.begin(), restoring.end(), taller.begin(), taller.end());
  auto start = differ.first;
  while (start != restoring.begin() && is_digit(*(start - 1))) {
    --start;
  }
  auto end = differ.first;
  while (end != restoring.end() && is_digit(*end)) {
    ++end;
  }
  if (start == end || end - start > 5) {
    return {};
  }
  const int written = std::stoi(std::string(start, end));
  return {.at = static_cast<std::size_t>(start - restoring.begin()),
          .length = static_cast<std::size_t>(end - start),
          .rows = rows,
          .written = written};
}

// Set and not empty: the user wants no colours.
bool colours_unwanted() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

void write_stdout(std::string_view bytes) {
  if (!bytes.empty()) {
    write_retrying(STDOUT_FILENO, bytes);
  }
}

// A line end as plain text: what a run in the background writes, and what
// ends a row where no sequence can be made.
constexpr std::string_view line_end = "\r\n";

}  // namespace

std::optional<ScreenSize> screen_size() {
  for (const int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      return ScreenSize{size.ws_col, size.ws_row};
    }
  }
  return std::nullopt;
}

const ControlSequences* TerminalScreen::sequences() {
  if (!looked_up_) {
    looked_up_ = true;
    const char* type = std::getenv("TERM");
    // Only the controlling terminal, with the run in its foreground: another
    // terminal's input is someone else's, and a job in the background would
    // draw under the shell.
    if (isatty(STDOUT_FILENO) != 0 && type != nullptr &&
        ending_signals::in_foreground(STDOUT_FILENO)) {
      sequences_ = ControlSequences::for_terminal(
          type, {.colours = !colours_unwanted(), .output = STDOUT_FILENO});
    }
  }
  return sequences_ ? &*sequences_ : nullptr;
}

void TerminalScreen::start(int text_rows) {
  utf8_ = locale_is_utf8();
  const std::string start = sequences()->start_screen(text_rows);
  text_rows_ = text_rows;
  column_ = 1;
  const ending_signals::Hold hold;
  try {
    prepare_restore();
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

bool TerminalScreen::returned() {
  return ending_signals::screen_returned();
}

// Without memory for the glyphs they are still shown, as their nearest
// ASCII characters: a message is never lost for want of memory.
void TerminalScreen::show_glyphs(std::string_view bytes) {
  column_ += static_cast<int>(bytes.size());
  try {
    const std::string glyphs = ControlSequences::glyphs(bytes, utf8_);
    draw(glyphs, glyphs);
  } catch (const std::bad_alloc&) {
    const ending_signals::Hold hold;
    for (const char byte : bytes) {
      const char ascii = cp437_ascii(static_cast<unsigned char>(byte));
      write_stdout(std::string_view(&ascii, 1));
    }
  }
}

// Without memory for the sequence, a carriage return and a line feed do the
// same on every terminal the screen form drives.
void TerminalScreen::new_line() {
  column_ = 1;
  try {
    draw(sequences()->new_line(), line_end);
  } catch (const std::bad_alloc&) {
    draw(line_end, line_end);
  }
}

void TerminalScreen::move_cursor(int rows, int column) {
  std::string sequence = sequences()->rows_down(rows);
  if (column != column_ || rows != 0) {
    sequence += sequences()->to_column(column);
  }
  column_ = column;
  draw(sequence);
}

void TerminalScreen::home_cursor() {
  column_ = 1;
  draw(sequences()->home());
}

void TerminalScreen::clear_text_area() {
  const int width = screen_size().value_or(ScreenSize{80, 0}).columns;
  column_ = 1;
  draw(sequences()->clear_text_area(text_rows_, width));
}

void TerminalScreen::beep() {
  draw(sequences()->beep());
}

// The whole screen is the size the terminal has now; a screen restored for
// a stop is not touched again. Without memory for the sequence, the bytes
// made ready for a signal put the screen back instead.
void TerminalScreen::end() {
  if (text_rows_ == 0) {
    return;
  }
  const int rows = screen_rows();
  text_rows_ = 0;
  try {
    draw(sequences()->end_screen(rows));
  } catch (const std::bad_alloc&) {
    ending_signals::write_screen_restore();
  }
  ending_signals::screen_ended();
}

int TerminalScreen::screen_rows() const {
  const std::optional<ScreenSize> size = screen_size();
  return size ? size->rows : text_rows_ + 1;
}

// A signal leaves the cursor at the start of a row of its own, where the
// shell's prompt follows.
void TerminalScreen::prepare_restore() {
  const int rows = screen_rows();
  std::string bytes = sequences()->end_screen(rows);
  if (column_ > 1) {
    bytes += line_end;
  }
  ending_signals::ready_screen_restore(bytes,
                                       rows_field(bytes, sequences()->end_screen(rows + 1), rows));
}

// Plain text is written with no signal held back, as any job writes: a
// terminal set to stop a job in the background that writes (tostop) stops
// this one there, and no handler writes to the screen meanwhile.
void TerminalScreen::draw(std::string_view sequence, std::string_view plain) {
  {
    const ending_signals::Hold hold;
    if (ending_signals::in_background()) {
      ending_signals::screen_left();
    }
    if (!ending_signals::screen_away()) {
      write_stdout(sequence);
      if (text_rows_ > 0) {
        try {
          prepare_restore();
        } catch (const std::bad_alloc&) {
          // The restore made ready before stays: its line end may be missing.
        }
      }
      return;
    }
  }
  write_stdout(plain);
}

}  // namespace morvalin::posix
