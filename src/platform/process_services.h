#pragma once

// The process the program runs as: its command line, its start-up checks and
// settings, and its end.

#include <optional>
#include <string>

namespace morvalin {

struct DosVersion {
  int major = 0;
  int minor = 0;
};

class ProcessServices {
 public:
  ProcessServices() = default;
  ProcessServices(const ProcessServices&) = delete;
  ProcessServices& operator=(const ProcessServices&) = delete;
  ProcessServices(ProcessServices&&) = delete;
  ProcessServices& operator=(ProcessServices&&) = delete;
  virtual ~ProcessServices() = default;

  // The text after the program's name, as the system passes it.
  virtual std::string command_line() = 0;
  // The DOS version, or none on a host that has no such thing.
  virtual std::optional<DosVersion> dos_version() = 0;
  virtual bool break_checking() = 0;
  virtual void set_break_checking(bool on) = 0;
  // Ends the run with an exit status and returns; the process ends when the
  // driver's run returns to main with that status.
  virtual void end_process(int status) = 0;
  // Ends the process at once with an exit status, when the run cannot go on
  // at all (the C++ runtime has no memory left even to raise a failure).
  // What the run changed at the terminal is restored first, from what was
  // made ready beforehand: nothing here asks for memory.
  [[noreturn]] virtual void end_at_once(int status) = 0;
};

}  // namespace morvalin
