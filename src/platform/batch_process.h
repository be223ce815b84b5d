#pragma once

// The process of a batch: its arguments, the processors it may use, a clock,
// and the ending signals (SIGINT, SIGTERM, SIGHUP and the others whose
// default is to end the process; Ctrl-C and Ctrl-Break on Windows), which
// are caught and noted so that the batch stops at its next step.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvalin {

class BatchProcess {
 public:
  BatchProcess() = default;
  BatchProcess(const BatchProcess&) = delete;
  BatchProcess& operator=(const BatchProcess&) = delete;
  BatchProcess(BatchProcess&&) = delete;
  BatchProcess& operator=(BatchProcess&&) = delete;
  virtual ~BatchProcess() = default;

  // The arguments after the program's name, as the system passed them.
  virtual std::vector<std::string> arguments() = 0;
  // The names an argument that names files stands for. Where the host's
  // shell expands wildcards (POSIX) that is the argument itself; on Windows
  // `*` and `?` in its final name are matched against the folder's entries
  // without regard to case, as the system's commands match them, in the
  // order the folder lists them; a name without wildcards stands for itself.
  // Empty when a pattern matches nothing.
  virtual std::vector<std::string> expand(std::string_view argument) = 0;
  // The processors the process may run on (at least 1).
  virtual unsigned processors() = 0;
  // Milliseconds from some fixed point, never going back.
  virtual std::uint64_t milliseconds() = 0;
  // The number of the first ending signal that came (SIGINT is 2, as Ctrl-C
  // is on Windows), or 0.
  virtual int ending_signal() = 0;
  // Makes every other thread of the process that waits in a host call (a
  // read of a pipe whose writer writes nothing, say) give that call up, so
  // that it sees the ending signal that came.
  virtual void interrupt_waits() = 0;
  // Ends the process as the signal would have: 128 + n as its status.
  [[noreturn]] virtual void end_by_signal(int signal) = 0;
};

}  // namespace morvalin
