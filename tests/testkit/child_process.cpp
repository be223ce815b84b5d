/*
 * Forks a child whose output comes back through a pipe, and turns its end into an exit status or a
 * signal number. The constructor makes the pipe and the process, finish drains the pipe and then
 * reaps the child, and the destructor kills and reaps a child that nobody has waited for. An empty
 * wait_status_ means the child has not been reaped yet, and the methods that signal or wait check
 * it first. The free functions at the end either wrap this sequence or run on the child's side of
 * the fork.
 */
#include "testkit/child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace morvalin::testkit {

namespace {

// Reads what is there; false at the end of the stream or on an error.
bool read_some(int fd, std::string& into) {
  char buffer[4096];
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    return false;
  }
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// Collects the child's output; the watched descriptor is read beside it, and
// read on after the output ends for as long as bytes keep coming.
std::string collect(int output, const Watch& watch) {
  std::string collected;
  bool output_open = true;
  for (;;) {
    // Built anew each round, so revents is zero when a signal interrupts poll and neither
    // descriptor is read on stale flags.
    pollfd fds[2] = {{output, POLLIN, 0}, {watch.fd, POLLIN, 0}};
    const nfds_t count = watch.fd >= 0 ? 2 : 1;
    if (::poll(fds, count, 50) < 0 && errno != EINTR) {
      break;
    }
    bool watched_bytes = false;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
      std::string bytes;
      watched_bytes = read_some(watch.fd, bytes);
      if (watched_bytes && watch.on_bytes) {
        watch.on_bytes(bytes);
      }
    }
    // An emptied pipe whose writers are gone can report POLLHUP without POLLIN; the read that then
    // returns 0 is what clears output_open.
    if (output_open && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      output_open = read_some(output, collected);
    }
    if (!output_open && !watched_bytes) {
      break;
    }
  }
  return collected;
}

}  // namespace

RunningChild::RunningChild(const std::function<void(int output)>& child) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    ::close(pipe_fds[0]);
    child(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The parent's write end is closed by now; left open, it would keep the pipe from ever reaching
  // its end in collect.
  output_ = pipe_fds[0];
}

RunningChild::~RunningChild() {
  if (!wait_status_) {
    ::kill(pid_, SIGKILL);
    wait(0);
  }
  if (output_ >= 0) {
    ::close(output_);
  }
}

void RunningChild::send_signal(int number) const {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (!wait_status_) {
    ::kill(pid_, number);
  }
}

void RunningChild::wait(int options) {
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(pid_, &status, options);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG, waitpid returns 0 while the child runs, and wait_status_ stays empty.
  if (done == pid_) {
    wait_status_ = status;
  }
}

bool RunningChild::ended() {
  if (!wait_status_) {
    wait(WNOHANG);
  }
  return wait_status_.has_value();
}

ChildResult RunningChild::finish(const Watch& watch) {
  ChildResult result;
  if (output_ >= 0) {
    // Drained before waiting, since a child blocked on a full pipe would never end.
    result.output = collect(output_, watch);
    ::close(output_);
    output_ = -1;
  }
  if (!wait_status_) {
    wait(0);
  }
  if (wait_status_ && WIFEXITED(*wait_status_)) {
    result.status = WEXITSTATUS(*wait_status_);
  } else if (wait_status_ && WIFSIGNALED(*wait_status_)) {
    result.signal = WTERMSIG(*wait_status_);
  }
  return result;
}

ChildResult run_child(const std::function<void(int output)>& child, const Watch& watch) {
  return RunningChild(child).finish(watch);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      ::_exit(3);
    }
    // A write may be partial: if 4 of 10 bytes go out, the next round sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void exec_program(const std::vector<std::string>& argv) {
  // What the test was started with (a shell that ran it in the background
  // ignores the interrupt key and SIGQUIT) is not the program's to inherit.
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) {
      std::signal(number, SIG_DFL);
    }
  }
  // Like ignored signals, the blocked mask survives an exec.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

ChildResult run_command(const std::vector<std::string>& argv) {
  return run_child([&](int output) {
    ::dup2(output, STDOUT_FILENO);
    ::close(output);
    exec_program(argv);
  });
}

}  // namespace morvalin::testkit
