#pragma once

// Runs the built program as a user would, in a directory of its own, and
// reads back everything it left: the console bytes, the exit status and the
// whole contents of the directory.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvalin::e2e {

struct RunOptions {
  std::optional<long> file_size_limit;  // RLIMIT_FSIZE for the program, in bytes
  bool as_nobody = false;               // drop to uid/gid 65534 before the program starts
  enum class Stdout { pipe, closed, full } stdout_mode = Stdout::pipe;
  bool stdin_closed = false;  // otherwise standard input is the null device
};

struct RunResult {
  std::string console;  // every byte written to standard output
  int status = -1;      // exit status, or -1 when the program did not exit normally
  int signal = 0;       // the signal that ended the program, 0 when it exited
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

// The program started and still running, its standard output read by
// finish(); a program not finished is killed and waited for when the object
// goes.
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
  int pid_ = -1;
  int output_ = -1;
};

// Runs the program with the given arguments in `cwd`.
RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      const RunOptions& options = {});

}  // namespace morvalin::e2e
