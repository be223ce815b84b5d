#pragma once

// A console that is never the user's screen and takes every byte written to
// nowhere: for a run whose messages nobody reads (each conversion of a
// batch, which says in its own lines what became of each file; the
// micro-benchmarks).

#include <optional>
#include <string_view>

#include "platform/console_services.h"

namespace morvalin {

class QuietConsole final : public ConsoleServices {
 public:
  bool stdin_is_console() override { return false; }
  bool stdout_is_console() override { return false; }
  void write_stdout(std::string_view /*bytes*/) override {}
  void discard_typed_ahead() override {}
  void wait_for_key() override {}
  std::optional<ScreenSize> screen_size() override { return std::nullopt; }
  // Standard output is never the console, so the screen is never used.
  std::optional<ScreenPlace> cursor_position() override { return std::nullopt; }
  void start_screen(int /*text_rows*/) override {}
  void show_glyphs(std::string_view /*bytes*/) override {}
  void new_line() override {}
  void move_cursor(int /*rows*/, int /*column*/) override {}
  void home_cursor() override {}
  void clear_text_area() override {}
  void beep() override {}
  void end_screen() override {}
};

}  // namespace morvalin
