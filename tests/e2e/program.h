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
  // Drop to uid/gid 65534 before the program starts; the program then runs
  // from a copy that user can reach, made for the run.
  bool as_nobody = false;
  enum class Stdout { pipe, closed, full } stdout_mode = Stdout::pipe;
};

struct RunResult {
  std::string console;  // every byte written to standard output
  int status = -1;      // exit status, or -1 when the program did not exit normally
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

// Runs the program with the given arguments in `cwd`.
RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      const RunOptions& options = {});

}  // namespace morvalin::e2e
