#pragma once

// The process of a batch on a POSIX host. Its start readies the process: a
// standard stream it was started without is opened on the null device;
// SIGXFSZ is ignored, so that the file-size limit makes a write fall short
// (that file is not converted, the batch goes on); and the ending signals
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
// SIGXCPU, SIGVTALRM, SIGPROF) are caught: the first one to come is noted,
// for the batch to stop at its next step, and from then on a file call a
// signal interrupts fails instead of being made again (host_errors.h). A
// write to a closed pipe fails with EPIPE.
// Nothing is restored when the batch ends by the signal: the only settings
// it changes are those of a terminal a conversion opens as a file, which
// that conversion's close puts back (host_files.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/batch_process.h"

namespace morvalin::posix {

class HostBatchProcess final : public BatchProcess {
 public:
  // Takes the program's arguments (argv[0] is the program's name) and
  // readies the process as above.
  HostBatchProcess(int argc, const char* const* argv);

  std::vector<std::string> arguments() override;
  // The shell has expanded the wildcards already.
  std::vector<std::string> expand(std::string_view argument) override {
    return {std::string(argument)};
  }
  // The processors of the process's affinity mask.
  unsigned processors() override;
  // The host's monotonic clock.
  std::uint64_t milliseconds() override;
  int ending_signal() override;
  // The noted signal sent to each other thread of the process.
  void interrupt_waits() override;
  // The signal's default action, then the status 128 + n should the
  // process live on.
  [[noreturn]] void end_by_signal(int signal) override;

 private:
  int argc_;
  const char* const* argv_;
};

// Catches the ending signals, as the start of a batch's process does.
void catch_ending_signals();

}  // namespace morvalin::posix
