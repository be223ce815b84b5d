#include "platform/posix/host_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/ending_signals.h"
#include "platform/posix/host_console.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/host_files.h"

namespace morvalin::posix {

// A standard stream that the process was started without is opened on the
// null device, so that no file it opens takes its number: console bytes then
// go nowhere instead of into the output file.
void open_closed_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number is this one: the ones below it are open.
    const int null = open_retrying("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

HostProcess::HostProcess(int argc, const char* const* argv, HostFiles& files, HostConsole& console)
    : files_(files), console_(console), argc_(argc), argv_(argv) {
  open_closed_standard_streams();
  ending_signals::install();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::string HostProcess::command_line() {
  std::string line;
  for (int i = 1; i < argc_; ++i) {
    if (i > 1) {
      line += ' ';
    }
    line += argv_[i];
  }
  return line;
}

HostProcess::~HostProcess() {
  restore();
}

void HostProcess::end_process(int /*status*/) {
  restore();
}

void HostProcess::end_at_once(int status) {
  ending_signals::end_now(status);
}

void HostProcess::restore() {
  console_.restore_screen();
  files_.restore_terminals();
}

}  // namespace morvalin::posix
