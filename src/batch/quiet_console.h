#pragma once

// The console and the process of one conversion of a batch: the program's
// own messages are not shown (the batch says in its own lines what became of
// each file), and its command tail is the file's own name.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console_services.h"
#include "platform/process_services.h"

namespace morvalin::batch {

// A console that is never the screen and takes every byte to nowhere.
class QuietConsole final : public ConsoleServices {
 public:
  bool stdin_is_console() override { return false; }
  bool stdout_is_console() override { return false; }
  void write_stdout(std::string_view /*bytes*/) override {}
  void discard_typed_ahead() override {}
  void wait_for_key() override {}
  std::optional<ScreenSize> screen_size() override { return std::nullopt; }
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

// A process whose command line is one name and whose end is only noted.
class NamedProcess final : public ProcessServices {
 public:
  explicit NamedProcess(std::string name) : name_(std::move(name)) {}

  std::string command_line() override { return name_; }
  std::optional<DosVersion> dos_version() override { return std::nullopt; }
  bool break_checking() override { return false; }
  void set_break_checking(bool /*on*/) override {}
  void end_process(int /*status*/) override {}
  // Reached only from the process's last resort, which a conversion of a
  // batch does not take over.
  [[noreturn]] void end_at_once(int /*status*/) override;

 private:
  std::string name_;
};

}  // namespace morvalin::batch
