#pragma once

// The platform of a POSIX host (Linux). Drive C stands for the host's root
// directory; DOS paths are matched against the host's names without regard to
// case. Files are reached through host file descriptors, the console through
// the standard streams and the controlling terminal.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace morvalin {

class HostPlatform final : public Platform {
 public:
  // Takes the program's arguments (argv[0] is the program's name) and sets the
  // process up for the run: SIGPIPE and SIGXFSZ are ignored, so that a closed
  // pipe or the file-size limit makes a write fall short instead of ending the
  // process.
  HostPlatform(int argc, const char* const* argv);
  // Gives every terminal switched to raw transfer its old settings back.
  ~HostPlatform() override;

  std::string command_line() override { return command_line_; }
  std::optional<DosVersion> dos_version() override { return std::nullopt; }
  // The host has no break checking; the setting is only kept.
  bool break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  void end_process(int status) override;

  char current_drive() override { return 'C'; }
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
  Outcome open_serial(int port, std::string_view settings, Handle& handle) override;

  bool stdin_is_console() override;
  bool stdout_is_console() override;
  void write_stdout(std::string_view bytes) override;
  void discard_typed_ahead() override;
  void wait_for_key() override;

  std::optional<ScreenSize> screen_size() override;

 private:
  // The settings of the terminals switched to raw transfer, by handle.
  struct Terminals;

  void restore_terminals();

  std::string command_line_;
  bool break_checking_ = true;
  std::unique_ptr<Terminals> terminals_;
};

}  // namespace morvalin
