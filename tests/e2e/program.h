#pragma once

// Runs the built program as a user would, in a directory of its own, and
// reads back everything it left: the console bytes, the exit status and the
// whole contents of the directory.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvalin::e2e {

// The file-size limit, another user, the file mode creation mask, the stop
// after a create and signals are options of a POSIX host only; the Windows
// runner refuses them.
struct RunOptions {
  // The program to start, by its path: empty for the built morvalin
  // (program_path()); batch_program_path() for morvalin-batch.
  std::string program;
  // The bytes of standard input, from a file made for the run; otherwise
  // standard input is the null device (or closed, with stdin_closed).
  std::optional<std::string> input;
  // Standard error is kept for RunResult::error; otherwise the program
  // writes it where the test's own goes (on Windows, it has none).
  bool capture_error = false;
  std::optional<long> file_size_limit;  // RLIMIT_FSIZE for the program, in bytes
  // Drop to uid/gid 65534 before the program starts; the program then runs
  // from a copy that user can reach, made for the run.
  bool as_nobody = false;
  std::optional<unsigned> umask;  // the file mode creation mask the program starts with
  // full: every write to standard output fails (on Windows, a pipe whose
  // reading end is closed).
  enum class Stdout { pipe, closed, full } stdout_mode = Stdout::pipe;
  bool stdin_closed = false;  // otherwise standard input is the null device
  // Variables set for the program besides those of the test's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The program is held right after it has created the file `name` as a new
  // file, or, when `written` is not 0, later, right after its writes to
  // that file have put `written` bytes in all; `then` runs while it stands
  // there, and the program goes on. (It is traced for that; a host that
  // does not allow it makes the run's status testkit::untraceable_status.)
  // With `any_open`, it is held right after any open of `name` instead (its
  // opening for reading, say).
  struct CreateStop {
    std::string name;
    std::function<void()> then;
    std::size_t written = 0;
    bool any_open = false;
  };
  std::optional<CreateStop> stop_after_create;
};

struct RunResult {
  std::string console;  // every byte written to standard output
  int status = -1;      // exit status, or -1 when the program did not exit normally
  int signal = 0;       // the signal that ended the program, 0 when it exited
  std::string error;    // every byte written to standard error, with capture_error
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  // Writes a file (making directories on the way), relative to the directory.
  void write(const std::string& relative, const std::string& bytes, int mode = 0644) const;
  void make_dir(const std::string& relative, int mode = 0755) const;
  // Every regular file below the directory, by its relative path, with its bytes.
  [[nodiscard]] std::map<std::string, std::string> files() const;

 private:
  std::string path_;
};

// The path of the built program, from the MORVALIN_BIN environment variable.
std::string program_path();

// The path of the built morvalin-batch, from the MORVALIN_BATCH_BIN
// environment variable.
std::string batch_program_path();

// The emulator that runs the built program on this machine, as the build
// named it (MORVALIN_EMULATOR): a program built for another processor (the
// ARM builds under qemu-user) is started as an argument of it. Empty when
// the program runs on this machine's own processor.
std::string emulator_path();

// What emulates the processor the programs are built for, when they do not
// run on it: the build's emulator (emulator_path()), or, when the whole
// system runs under a user-mode emulator (qemu-user registered with
// binfmt_misc: an arm64 system on an x86-64 machine), a description of it,
// told by the kernel's own processor, which the emulator does not change.
// Empty on the processor itself. Tests of what an emulator cannot do skip
// when it is not empty, saying so with it.
std::string emulation();

// Why a test that traces the program (testkit/create_stop.h) skips when the
// host refuses to trace it: under an emulator, that no program it runs has
// ptrace.
std::string why_untraced();

// Why a run's calls cannot be counted with strace here, empty when they can.
// strace traces with ptrace, which qemu-user does not give the programs it
// runs: in a system emulated whole, strace is one of them. (A preset's
// emulator is traced from outside, by this machine's own strace.)
std::string why_strace_cannot_count();

// The command that starts `program` (a copy of the built program, or the
// program itself): the emulator first when there is one.
std::vector<std::string> program_command(const std::string& program);

// The program's binary, copied into a directory of its own under the temporary
// directory, which every user may enter and run, so that a run as another
// user does not depend on where the build tree stands (a folder only its
// owner may enter, root's home). The directory goes with the object. (POSIX
// hosts only.)
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program);
  ~ReachableCopy();
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// The program started and still running, its standard output read by
// finish(); a program not finished is killed and waited for when the object
// goes. It is started as a process of the host the tests run on
// (process_posix.cpp, process_win32.cpp), with the arguments as its own.
class RunningProgram {
 public:
  RunningProgram(const std::string& cwd, const std::vector<std::string>& args,
                 const RunOptions& options = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  void send_signal(int number) const;
  // Reads standard output to its end and waits for the program to exit.
  RunResult finish();

 private:
  struct Process;
  std::unique_ptr<Process> process_;
};

// Runs the program with the given arguments in `cwd`.
RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      const RunOptions& options = {});

}  // namespace morvalin::e2e
