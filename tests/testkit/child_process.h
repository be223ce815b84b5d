#pragma once

// Running a child process in a test: fork, let the child do its part (or
// exec another program), collect what it writes and how it ended.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvalin::testkit {

struct ChildResult {
  std::string output;  // everything the child wrote to its output descriptor
  int status = -1;     // its exit status, or -1 when a signal ended it
  int signal = 0;      // the signal that ended it, or 0
};

// A descriptor the parent reads while the child runs (a pseudo-terminal's
// master, say); every block of bytes that arrives goes to on_bytes.
struct Watch {
  int fd = -1;
  std::function<void(std::string_view bytes)> on_bytes;
};

// A child process started by fork: it gets the write end of a pipe whose
// bytes the parent collects, and exits with status 0 when `child` returns,
// unless it has exec'd another program or exited itself. A child that is
// still running when the object goes is killed and waited for. Throws
// std::runtime_error when no pipe or process can be made.
class RunningChild {
 public:
  explicit RunningChild(const std::function<void(int output)>& child);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  [[nodiscard]] int pid() const { return pid_; }
  void send_signal(int number) const;
  // True once the child has ended (it is then waited for).
  bool ended();
  // Collects the output to its end, reading `watch` beside it, and waits for
  // the child to end.
  ChildResult finish(const Watch& watch = {});

 private:
  void wait(int options);

  int pid_ = -1;
  int output_ = -1;
  std::optional<int> wait_status_;
};

// Runs `child` in a forked process to its end (see RunningChild).
ChildResult run_child(const std::function<void(int output)>& child, const Watch& watch = {});

// In a child: writes all of `bytes` to the descriptor, or exits with status 3.
void write_all(int fd, std::string_view bytes);

// In a child: replaces the process with argv[0] (looked up on PATH when it
// holds no slash), with every signal at its default action and none
// blocked; exits with status 127 when it cannot be started.
[[noreturn]] void exec_program(const std::vector<std::string>& argv);

// Runs a program with its standard output collected.
ChildResult run_command(const std::vector<std::string>& argv);

}  // namespace morvalin::testkit
