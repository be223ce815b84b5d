// The built program started as a POSIX process: fork, the standard streams
// set up as the options say, exec.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/program.h"

namespace morvalin::e2e {

RunningProgram::RunningProgram(const std::string& cwd, const std::vector<std::string>& args,
                               const RunOptions& options) {
  const std::string program = program_path();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  process_ = ::fork();
  if (process_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (process_ == 0) {
    ::close(pipe_fds[0]);
    switch (options.stdout_mode) {
      case RunOptions::Stdout::pipe:
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        break;
      case RunOptions::Stdout::closed:
        ::close(STDOUT_FILENO);
        break;
      case RunOptions::Stdout::full: {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        ::close(full);
        break;
      }
    }
    ::close(pipe_fds[1]);
    if (options.stdin_closed) {
      ::close(STDIN_FILENO);
    } else {
      const int null_in = ::open("/dev/null", O_RDONLY);
      ::dup2(null_in, STDIN_FILENO);
    }
    for (const auto& [name, value] : options.environment) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    if (::chdir(cwd.c_str()) != 0) {
      ::_exit(126);
    }
    if (options.file_size_limit) {
      const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                         static_cast<rlim_t>(*options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(125);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  output_ = pipe_fds[0];
}

RunningProgram::~RunningProgram() {
  if (process_ > 0) {
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    finish();
  }
}

void RunningProgram::send_signal(int number) const {
  if (process_ > 0) {
    ::kill(static_cast<pid_t>(process_), number);
  }
}

RunResult RunningProgram::finish() {
  RunResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(output_), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    result.console.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(static_cast<int>(output_));
  int wait_status = 0;
  while (::waitpid(static_cast<pid_t>(process_), &wait_status, 0) < 0 && errno == EINTR) {
  }
  process_ = -1;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return result;
}

}  // namespace morvalin::e2e
