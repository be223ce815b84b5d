#pragma once

// The console on a Windows host: the standard streams, the keyboard behind
// standard input (keyboard.h), and the screen of the console, driven through
// the console API (never by control sequences, which Wine's console and older
// Windows consoles show as text). The screen is the console's window: its
// rows and columns, counted from the window's top left, in the screen buffer
// behind it. Glyphs of the PC character set are shown as their Unicode
// characters; every cell written or blanked is light grey on black. While
// the screen is set up, console input on standard input echoes nothing; keys
// typed stay in its buffer.

#include <windows.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace morvalin::win32 {

// Writes all of `bytes` to a standard stream: to a console as text in the PC
// character set, otherwise the bytes unchanged; false when it took less.
bool write_stream(HANDLE output, bool console, std::string_view bytes);

class HostConsole final : public ConsoleServices {
 public:
  // Standard output as the console's screen buffer, when it is one.
  HostConsole();

  bool stdin_is_console() override;
  bool stdout_is_console() override { return console_; }
  // To the console as text in the PC character set (control characters act
  // as the console makes them act); otherwise the bytes unchanged.
  void write_stdout(std::string_view bytes) override;
  void discard_typed_ahead() override;
  void wait_for_key() override;

  std::optional<ScreenSize> screen_size() override;
  std::optional<ScreenPlace> cursor_position() override;
  void start_screen(int text_rows) override;
  void show_glyphs(std::string_view bytes) override;
  void new_line() override;
  void move_cursor(int rows, int column) override;
  void home_cursor() override;
  void clear_text_area() override;
  void beep() override;
  void end_screen() override;
  // Restores what start changed, the cursor left where the writer left it,
  // when a run ends without ending the screen itself.
  void restore_screen();
  // Puts the console's text attributes back and the cursor where the writer
  // left it, and holds every later screen call back: for a console control
  // event that ends the process. Safe to call from the event's thread.
  void restore_for_ending();

 private:
  // A screen place as a cell of the screen buffer.
  [[nodiscard]] COORD cell(ScreenPlace place) const;
  void read_window();
  // The console's cursor to the writer's; a full row leaves it on the row's
  // last column.
  void place_cursor();
  void scroll_text_area();
  void restore();

  HANDLE output_ = INVALID_HANDLE_VALUE;
  bool console_ = false;
  SMALL_RECT window_{};  // the window, in screen buffer cells
  int text_rows_ = 0;    // while the screen is set up for the run
  WORD saved_attributes_ = 0;
  // Console input, while the run has its echo off, and its mode before.
  HANDLE hushed_input_ = INVALID_HANDLE_VALUE;
  DWORD saved_input_mode_ = 0;
  ScreenPlace cursor_{};  // where the writer's cursor stands
  std::mutex screen_;     // held by every screen call
};

}  // namespace morvalin::win32
