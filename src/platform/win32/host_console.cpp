/*
 * Draws a text screen straight into the cells of the console window and keeps its own cursor,
 * which is copied to the console after each change. Starting the screen saves the colours and the
 * input mode and sets the number of text rows; a number above zero marks the screen as set up, and
 * restoring puts it back to zero. Public drawing calls take the lock, while the private helpers
 * take none and rely on their callers, because the mutex cannot be locked twice by one thread.
 * Plain output and key handling pass through to shared functions.
 */
#include "platform/win32/host_console.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"
#include "platform/win32/code_page.h"
#include "platform/win32/keyboard.h"

namespace morvalin::win32 {

namespace {

constexpr WORD light_grey_on_black = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr DWORD beep_hertz = 800;
constexpr DWORD beep_milliseconds = 200;

}  // namespace

HostConsole::HostConsole() : output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console, so output redirected to a file or pipe leaves this
  // false. The handle is null when the process has no standard output.
  console_ =
      output_ != nullptr && output_ != INVALID_HANDLE_VALUE && GetConsoleMode(output_, &mode) != 0;
  if (console_) {
    read_window();
  }
}

void HostConsole::read_window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // If the query fails, the window and colours known before stay in use.
  if (GetConsoleScreenBufferInfo(output_, &info) != 0) {
    window_ = info.srWindow;
    saved_attributes_ = info.wAttributes;
  }
}

COORD HostConsole::cell(ScreenPlace place) const {
  // Places count from 1 and cells from 0. With the window's top at buffer row 100 and its left at
  // 0, row 3, column 5 is cell X 4, Y 102.
  return COORD{static_cast<SHORT>(window_.Left + place.column - 1),
               static_cast<SHORT>(window_.Top + place.row - 1)};
}

std::optional<ScreenSize> HostConsole::screen_size() {
  // Standard error is the second try, so the size is still found when only standard output is
  // redirected. The window's edges are inclusive: 0 to 79 is 80 columns.
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info) != 0) {
      return ScreenSize{info.srWindow.Right - info.srWindow.Left + 1,
                        info.srWindow.Bottom - info.srWindow.Top + 1};
    }
  }
  return std::nullopt;
}

std::optional<ScreenPlace> HostConsole::cursor_position() {
  const std::lock_guard lock(screen_);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!console_ || GetConsoleScreenBufferInfo(output_, &info) == 0) {
    return std::nullopt;
  }
  // The window may have moved within the buffer since the last look, and the place returned must
  // be counted from where it is now.
  window_ = info.srWindow;
  return ScreenPlace{info.dwCursorPosition.Y - window_.Top + 1,
                     info.dwCursorPosition.X - window_.Left + 1};
}

// The run starts where the console's cursor stands; below the text area, on
// its bottom row, once the text area has scrolled up.
void HostConsole::start_screen(int text_rows) {
  // This call takes the lock itself, so it has to come before the lock below; the other way round
  // the thread would wait for itself.
  const std::optional<ScreenPlace> at = cursor_position();
  const std::lock_guard lock(screen_);
  // Started again after a resize, the screen keeps the colours it found first.
  const WORD found = saved_attributes_;
  const bool again = text_rows_ > 0;
  read_window();
  if (again) {
    saved_attributes_ = found;
  }
  text_rows_ = text_rows;
  // An unknown position counts as just below the text area. With 24 text rows that is row 25,
  // which the code further down turns into row 24 after one scroll.
  cursor_ = at.value_or(ScreenPlace{text_rows + 1, 1});
  cursor_.row = std::max(cursor_.row, 1);
  cursor_.column = std::max(cursor_.column, 1);
  // As on a DOS screen, only what the program writes is shown.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // Only a first start saves the mode: a second would read it with echo already off and lose the
  // original. The handle is kept only if the change worked, so that restoring undoes nothing that
  // was not done.
  if (!again && GetConsoleMode(input, &mode) != 0 &&
      SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0) {
    hushed_input_ = input;
    saved_input_mode_ = mode;
  }
  // What the console writes itself (a report, the prompt of a key wait) is
  // light grey on black too, until the end of the run.
  SetConsoleTextAttribute(output_, light_grey_on_black);
  if (cursor_.row > text_rows_) {
    cursor_.row = text_rows_;
    scroll_text_area();
  }
  place_cursor();
}

void HostConsole::place_cursor() {
  const int width = window_.Right - window_.Left + 1;
  // After 80 glyphs from column 1 the writer stands at column 81; in a window 80 wide the
  // console's cursor is held at 80, while the writer's own column stays 81.
  SetConsoleCursorPosition(output_, cell({cursor_.row, std::min(cursor_.column, width)}));
}

void HostConsole::show_glyphs(std::string_view bytes) {
  const std::lock_guard lock(screen_);
  std::wstring glyphs;
  glyphs.reserve(bytes.size());
  for (const char byte : bytes) {
    glyphs.push_back(static_cast<wchar_t>(cp437_unicode(static_cast<unsigned char>(byte))));
  }
  const COORD where = cell(cursor_);
  DWORD done = 0;
  // This call fills cells without acting on control characters, and it changes neither colours nor
  // the cursor, which is why the attributes and the cursor are set separately. Nothing here splits
  // a run at the window's edge, so the caller must keep it within the row.
  WriteConsoleOutputCharacterW(output_, glyphs.data(), static_cast<DWORD>(glyphs.size()), where,
                               &done);
  FillConsoleOutputAttribute(output_, light_grey_on_black, static_cast<DWORD>(glyphs.size()), where,
                             &done);
  cursor_.column += static_cast<int>(bytes.size());
  place_cursor();
}

void HostConsole::new_line() {
  const std::lock_guard lock(screen_);
  if (cursor_.row >= text_rows_) {
    cursor_.row = text_rows_;
    scroll_text_area();
  } else {
    ++cursor_.row;
  }
  cursor_.column = 1;
  place_cursor();
}

void HostConsole::move_cursor(int rows, int column) {
  const std::lock_guard lock(screen_);
  // The upper limit is at least 1 because clamp needs its limits in order, even when no text rows
  // are set. The column is taken as given.
  cursor_ = {std::clamp(cursor_.row + rows, 1, std::max(text_rows_, 1)), column};
  place_cursor();
}

void HostConsole::home_cursor() {
  const std::lock_guard lock(screen_);
  cursor_ = {1, 1};
  place_cursor();
}

void HostConsole::scroll_text_area() {
  const SHORT top = window_.Top;
  const auto bottom = static_cast<SHORT>(window_.Top + text_rows_ - 1);
  // The text area moves up by one row inside itself; its bottom row is blanked.
  const SMALL_RECT area{window_.Left, top, window_.Right, bottom};
  const CHAR_INFO blank{{L' '}, light_grey_on_black};
  // A text area of one row has nothing to move and is only blanked. The area also serves as the
  // clip, so rows below it keep their contents: with 24 rows from buffer row 0, rows 1 to 23 move
  // to 0 to 22 and row 23 is cleared.
  if (bottom > top) {
    const SMALL_RECT moved{window_.Left, static_cast<SHORT>(top + 1), window_.Right, bottom};
    ScrollConsoleScreenBufferW(output_, &moved, &area, COORD{window_.Left, top}, &blank);
  }
  DWORD done = 0;
  const DWORD width = static_cast<DWORD>(window_.Right - window_.Left) + 1;
  FillConsoleOutputCharacterW(output_, L' ', width, COORD{window_.Left, bottom}, &done);
  FillConsoleOutputAttribute(output_, light_grey_on_black, width, COORD{window_.Left, bottom},
                             &done);
}

void HostConsole::clear_text_area() {
  const std::lock_guard lock(screen_);
  const DWORD width = static_cast<DWORD>(window_.Right - window_.Left) + 1;
  for (int row = 1; row <= text_rows_; ++row) {
    DWORD done = 0;
    const COORD start = cell({row, 1});
    FillConsoleOutputCharacterW(output_, L' ', width, start, &done);
    FillConsoleOutputAttribute(output_, light_grey_on_black, width, start, &done);
  }
  cursor_ = {1, 1};
  place_cursor();
}

void HostConsole::beep() {
  const std::lock_guard lock(screen_);
  // The system's beep: a tone of a fifth of a second (Wine sounds the
  // terminal's bell). A BEL written to the console would not reach every
  // console's bell.
  Beep(beep_hertz, beep_milliseconds);
}

void HostConsole::end_screen() {
  const std::lock_guard lock(screen_);
  restore();
}

void HostConsole::restore_screen() {
  const std::lock_guard lock(screen_);
  restore();
}

void HostConsole::restore() {
  // Zero means never started or already restored. A second call then does nothing, so both the
  // normal end and a later restore may come here.
  if (text_rows_ == 0) {
    return;
  }
  text_rows_ = 0;
  if (hushed_input_ != INVALID_HANDLE_VALUE) {
    SetConsoleMode(hushed_input_, saved_input_mode_);
    hushed_input_ = INVALID_HANDLE_VALUE;
  }
  SetConsoleTextAttribute(output_, saved_attributes_);
  place_cursor();
}

void HostConsole::write_stdout(std::string_view bytes) {
  // What standard output does not take is lost.
  if (console_) {
    // Shares the lock with the drawing calls, so text and drawing from two threads do not mix, and
    // nothing is written after the lock is taken for good.
    const std::lock_guard lock(screen_);
    write_stream(output_, true, bytes);
    return;
  }
  write_stream(GetStdHandle(STD_OUTPUT_HANDLE), false, bytes);
}

bool write_stream(HANDLE output, bool console, std::string_view bytes) {
  if (console) {
    const std::wstring text = wide_from_pc(bytes).value_or(std::wstring());
    std::wstring_view rest(text);
    while (!rest.empty()) {
      DWORD put = 0;
      // One call may take only part of the text, so the rest is offered again. A call that takes
      // nothing counts as failure, since the loop would otherwise never end.
      if (WriteConsoleW(output, rest.data(), static_cast<DWORD>(rest.size()), &put, nullptr) == 0 ||
          put == 0) {
        return false;
      }
      rest.remove_prefix(put);
    }
    return true;
  }
  while (!bytes.empty()) {
    DWORD put = 0;
    if (WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) == 0 ||
        put == 0) {
      return false;
    }
    bytes.remove_prefix(put);
  }
  return true;
}

bool HostConsole::stdin_is_console() {
  // The namespace is needed: the bare name would find this member and call it without end.
  return win32::stdin_is_console();
}

void HostConsole::discard_typed_ahead() {
  win32::discard_typed_ahead();
}

void HostConsole::wait_for_key() {
  win32::wait_for_key();
}

void HostConsole::restore_for_ending() {
  // Locked for good: the process ends before anyone else writes.
  screen_.lock();
  restore();
}

}  // namespace morvalin::win32
