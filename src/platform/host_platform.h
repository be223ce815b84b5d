#pragma once

// The platform of a POSIX host (Linux). Drive C stands for the host's root
// directory; DOS paths are matched against the host's names without regard to
// case. Files are reached through host file descriptors, the console through
// the standard streams and the controlling terminal. The screen is the
// terminal on standard output, driven by ANSI control sequences; its glyphs
// are the PC character set's, in UTF-8 when the locale says so.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace morvalin {

class HostPlatform final : public Platform {
 public:
  // Takes the program's arguments (argv[0] is the program's name) and sets the
  // process up for the run: a closed standard stream is opened on the null
  // device; SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or the
  // file-size limit makes a write fall short instead of ending the process;
  // SIGINT is ignored, and the other signals that end a run put the terminal
  // back first (see ending_signals.h).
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
  // A file this platform created is opened for writing only when the name
  // still leads to that very file; anything that has taken its name since is
  // refused with access_denied and left untouched.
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
  // Asks with a cursor position report and waits a short time for the answer.
  std::optional<ScreenPlace> cursor_position() override;
  void start_screen(int text_rows) override;
  void show_glyphs(ScreenPlace at, std::string_view bytes) override;
  void move_cursor(ScreenPlace to) override;
  void scroll_text_area() override;
  void clear_text_area() override;
  void beep() override;
  void end_screen(ScreenPlace cursor) override;

  // How long cursor_position waits for the terminal's answer.
  static constexpr int cursor_report_wait_ms = 500;

 private:
  // The settings of the terminals switched to raw transfer, by handle.
  struct Terminals;
  // A file the run created: where it was made, and which file it was.
  struct CreatedFile {
    std::string host_path;
    dev_t device = 0;
    ino_t inode = 0;
  };

  Outcome reopen_created(const CreatedFile& created, const std::string& host_path, Handle& handle);
  // Writes a control sequence whole, with the signals that end a run held back.
  void write_screen(std::string_view sequence);

  void restore_terminals();
  // Gives the whole screen back to scrolling and the colours to their
  // defaults, when a run ends without putting the screen back itself.
  void release_screen();

  std::string command_line_;
  bool break_checking_ = true;
  std::unique_ptr<Terminals> terminals_;
  // The files created by the run, by their DOS paths.
  std::map<std::string, CreatedFile> created_;
  int text_rows_ = 0;  // while the screen is set up for the run
  bool utf8_ = false;
};

}  // namespace morvalin
