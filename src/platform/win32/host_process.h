#pragma once

// The process on a Windows host: its command line, its standard handles, the
// console's control events, and its end. The start readies the process for
// the run: a standard handle it was started without is opened on the null
// device; Ctrl-C is not acted on, and the console events that end the
// process restore what the run changed in the console first. The end puts
// back what the run changed in the console and in the console's input.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/process_services.h"

namespace morvalin::win32 {

class HostFiles;
class HostConsole;

// A standard handle that the process was started without (none, or one not
// open in this process) is opened on the null device, so that console bytes
// go nowhere and never into a file of the run. The first step of the start,
// before anything looks at the standard handles.
void open_missing_standard_handles();

// The arguments after the program's name, split from the command line
// (UTF-16) by the rules of the Windows C runtime, each in the PC character
// set: a character with no form in code page 437 becomes a byte that no file
// name may hold, so that the name is refused rather than taken for another.
std::vector<std::string> command_arguments();

class HostProcess final : public ProcessServices {
 public:
  // The end of the process, and a console event that ends it, restore what
  // `files` and `console` changed.
  HostProcess(HostFiles& files, HostConsole& console);
  // Restores what the run changed, as the end of the process does.
  ~HostProcess() override;

  // The command arguments joined by single blanks, as on a POSIX host.
  std::string command_line() override;
  std::optional<DosVersion> dos_version() override { return std::nullopt; }
  // The host has no break checking; the setting is only kept.
  bool break_checking() override { return break_checking_; }
  void set_break_checking(bool on) override { break_checking_ = on; }
  // Restores the console and its input; the process ends when the run
  // returns to main with the status.
  void end_process(int status) override;
  [[noreturn]] void end_at_once(int status) override;

  // What a console event that ends the process restores, from the event's
  // own thread.
  static void restore_for_ending();

 private:
  HostFiles& files_;
  HostConsole& console_;
  bool break_checking_ = true;
};

// The handler of the console's control events that the process sets up:
// TRUE for Ctrl-C, which is not acted on; for Ctrl-Break, the closing of the
// console window, a logoff and a shutdown, FALSE after restoring what the
// run changed, so that the default handling ends the process as Windows ends
// it.
BOOL WINAPI on_console_event(DWORD event);

}  // namespace morvalin::win32
