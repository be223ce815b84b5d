#pragma once

// The process on a POSIX host: its start-up, its command line and its end.
// The start readies the process for the run: a standard stream it was started
// without is opened on the null device; SIGPIPE and SIGXFSZ are ignored, so
// that a closed pipe or the file-size limit makes a write fall short instead
// of ending the process; SIGINT is ignored, and the other signals that end or
// stop a run restore the terminal first (see ending_signals.h). The end restores
// what the run changed in the terminal and in the terminals opened as files.

#include <optional>
#include <string>

#include "platform/process_services.h"

namespace morvalin::posix {

class HostFiles;
class HostConsole;

// Opens a standard stream that the process was started without on the null
// device, so that no file it opens takes its number.
void open_closed_standard_streams();

class HostProcess final : public ProcessServices {
 public:
  // Takes the program's arguments (argv[0] is the program's name); the end of
  // the process restores what `files` and `console` changed.
  HostProcess(int argc, const char* const* argv, HostFiles& files, HostConsole& console);
  // Restores what the run changed, as the end of the process does.
  ~HostProcess() override;

  // The arguments joined by single blanks, made when asked for: the start
  // asks for no memory.
  std::string command_line() override;
  std::optional<DosVersion> dos_version() override { return std::nullopt; }
  // The host has no break checking; the setting is only kept.
  bool break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  // Restores the screen and the terminals. The process ends when the run
  // returns to main, which returns the status: exiting here, deep inside the
  // run, would leave the run's objects and the failure being handled
  // allocated at exit.
  void end_process(int status) override;
  [[noreturn]] void end_at_once(int status) override;

 private:
  void restore();

  HostFiles& files_;
  HostConsole& console_;
  int argc_;
  const char* const* argv_;
  bool break_checking_ = true;
};

}  // namespace morvalin::posix
