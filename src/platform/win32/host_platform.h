#pragma once

// The platform of a Windows host. Drives, their current directories and the
// matching of names (without regard to case) are the system's own; names are
// bytes of the PC character set, turned into Windows names through code page
// 437. Files and devices are reached through Windows handles, the screen
// through the console API, the keyboard through the console's input.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/win32/console_screen.h"
#include "platform/win32/files.h"

namespace morvalin {

class HostPlatform final : public Platform {
 public:
  // Sets the process up for the run: a missing standard handle is opened on
  // the null device; Ctrl-C is not acted on, and the console events that end
  // the process put the console back first. The command line is Windows's
  // own (the arguments are not used).
  HostPlatform(int argc, const char* const* argv);
  ~HostPlatform() override;
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;
  HostPlatform(HostPlatform&&) = delete;
  HostPlatform& operator=(HostPlatform&&) = delete;

  std::string command_line() override { return command_line_; }
  std::optional<DosVersion> dos_version() override { return std::nullopt; }
  // The host has no break checking; the setting is only kept.
  bool break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  void end_process(int status) override;

  char current_drive() override;
  Outcome current_directory(char drive, std::string& directory) override;
  Outcome open(std::string_view path, OpenAccess access, Handle& handle) override;
  Outcome create(std::string_view path, CreateMode mode, Handle& handle) override;
  Outcome read(Handle handle, char* buffer, std::size_t size, std::size_t& count) override;
  Outcome write(Handle handle, const char* data, std::size_t size, std::size_t& count) override;
  Outcome truncate(Handle handle) override;
  Outcome close(Handle handle) override;
  Outcome is_character_device(Handle handle, bool& device) override;
  Outcome set_raw_mode(Handle handle) override;
  Outcome open_keyboard(Handle& handle) override;
  // The serial ports are not available on this host.
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override;

  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void write_stdout(std::string_view bytes) override;
  void discard_typed_ahead() override;
  void wait_for_key() override;

  std::optional<ScreenSize> screen_size() override;
  std::optional<ScreenPlace> cursor_position() override;
  void start_screen(int text_rows) override;
  void show_glyphs(ScreenPlace at, std::string_view bytes) override;
  void move_cursor(ScreenPlace to) override;
  void scroll_text_area() override;
  void clear_text_area() override;
  void beep() override;
  void end_screen(ScreenPlace cursor) override;

 private:
  // What a console event that ends the process puts back.
  static void put_back_for_ending();

  std::string command_line_;
  bool break_checking_ = true;
  std::unique_ptr<win32::Files> files_;
  std::unique_ptr<win32::ConsoleScreen> screen_;
};

}  // namespace morvalin
