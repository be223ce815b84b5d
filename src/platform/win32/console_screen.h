#pragma once

// The screen of a Windows console, driven through the console API (never by
// control sequences, which Wine's console and older Windows consoles show as
// text). The screen is the console's window: its rows and columns, counted
// from the window's top left, in the screen buffer behind it. Glyphs of the
// PC character set are shown as their Unicode characters; every cell written
// or blanked is light grey on black.

#include <windows.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace morvalin::win32 {

class ConsoleScreen {
 public:
  // Standard output as the console's screen buffer, when it is one.
  ConsoleScreen();

  [[nodiscard]] bool is_console() const { return console_; }
  std::optional<ScreenSize> size();
  std::optional<ScreenPlace> cursor_position();
  void start(int text_rows);
  void show_glyphs(ScreenPlace at, std::string_view bytes);
  void move_cursor(ScreenPlace to);
  void scroll_text_area();
  void clear_text_area();
  void beep();
  void end(ScreenPlace cursor);
  // Puts back what start changed, the cursor left where the writer left it,
  // when a run ends without ending the screen itself.
  void release();
  // Writes bytes of the PC character set as text at the cursor, control
  // characters acting as the console makes them act.
  void write_text(std::string_view bytes);

  // Puts the console's text attributes back and the cursor where the writer
  // left it, and holds every later screen call back: for a console control
  // event that ends the process. Safe to call from the event's thread.
  void put_back_for_ending();

 private:
  // A screen place as a cell of the screen buffer.
  [[nodiscard]] COORD cell(ScreenPlace place) const;
  void read_window();
  void restore();

  HANDLE output_ = INVALID_HANDLE_VALUE;
  bool console_ = false;
  SMALL_RECT window_{};  // the window, in screen buffer cells
  int text_rows_ = 0;    // while the screen is set up for the run
  WORD saved_attributes_ = 0;
  ScreenPlace cursor_{};  // where the writer's cursor stands
  std::mutex screen_;     // held by every screen call
};

}  // namespace morvalin::win32
