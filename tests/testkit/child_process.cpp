#include "testkit/child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

ChildResult run_child(const std::function<void(int output)>& child, const Watch& watch) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    child(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  result.output = collect(pipe_fds[0], watch);
  ::close(pipe_fds[0]);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  return result;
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
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void exec_program(const std::vector<std::string>& argv) {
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
