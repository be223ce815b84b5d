#pragma once

// The process of a batch on a Windows host: the arguments of its command
// line, the wildcards of an argument matched by the system, the processors
// of its affinity mask, the system's tick count, and the console's control
// events as ending signals: Ctrl-C as SIGINT (2), Ctrl-Break as SIGQUIT (3),
// and the closing of the console window, a logoff and a shutdown as SIGHUP
// (1). The first event is noted and every one is taken as handled; after a
// closing, whose handler returning ends the process, the batch has a few
// seconds to stop and clean up first.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/batch_process.h"

namespace morvalin::win32 {

class HostBatchProcess final : public BatchProcess {
 public:
  // Catches the console's control events from now on.
  HostBatchProcess();

  // As the program's own command line is split (host_process.h).
  std::vector<std::string> arguments() override;
  // `*` and `?` in the final name matched by FindFirstFileExW, as the
  // system's commands match them: without regard to case, against each
  // entry's long name and short name, folders left out; each name found
  // follows the argument's own folder part.
  std::vector<std::string> expand(std::string_view argument) override;
  unsigned processors() override;
  std::uint64_t milliseconds() override;
  int ending_signal() override;
  // Cancels the synchronous file call each other thread of the process is
  // in (CancelSynchronousIo), which then fails as aborted.
  void interrupt_waits() override;
  [[noreturn]] void end_by_signal(int signal) override;
};

// The handler of the console's control events that the batch's process
// sets up (see above).
BOOL WINAPI on_batch_event(DWORD event);

}  // namespace morvalin::win32
