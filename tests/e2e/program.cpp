#include "e2e/program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvalin::e2e {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "morvalin-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Give back every permission first, so that nothing stops the removal.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& relative, const std::string& bytes, int mode) const {
  const fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(file.c_str(), static_cast<mode_t>(mode));
}

void ScratchDir::make_dir(const std::string& relative, int mode) const {
  const fs::path dir = fs::path(path_) / relative;
  fs::create_directories(dir);
  ::chmod(dir.c_str(), static_cast<mode_t>(mode));
}

std::map<std::string, std::string> ScratchDir::files() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out[fs::relative(entry.path(), path_).generic_string()] = bytes.str();
  }
  return out;
}

std::string program_path() {
  const char* bin = std::getenv("MORVALIN_BIN");
  if (bin == nullptr) {
    throw std::runtime_error("MORVALIN_BIN is not set");
  }
  return bin;
}

ReachableCopy::ReachableCopy(const std::string& program) {
  std::string pattern = (fs::temp_directory_path() / "morvalin-bin-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  dir_ = pattern;
  const fs::perms everyone_runs = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
  fs::permissions(dir_, everyone_runs);
  path_ = (fs::path(dir_) / fs::path(program).filename()).string();
  fs::copy_file(program, path_);
  fs::permissions(path_, everyone_runs);
}

ReachableCopy::~ReachableCopy() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

namespace {

// In the child: standard output and input as the options say, the working
// directory, the file-size limit and the user.
void set_up_child(int output, const std::string& cwd, const RunOptions& options) {
  switch (options.stdout_mode) {
    case RunOptions::Stdout::pipe:
      ::dup2(output, STDOUT_FILENO);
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
  ::close(output);
  if (options.stdin_closed) {
    ::close(STDIN_FILENO);
  } else {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, STDIN_FILENO);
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
}

}  // namespace

RunningProgram::RunningProgram(const std::string& cwd, const std::vector<std::string>& args,
                               const RunOptions& options) {
  if (options.as_nobody) {
    copy_.emplace(program_path());
  }
  std::vector<std::string> argv = {copy_ ? copy_->path() : program_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = std::make_unique<testkit::RunningChild>([&](int output) {
    set_up_child(output, cwd, options);
    testkit::exec_program(argv);
  });
}

RunResult RunningProgram::finish() {
  const testkit::ChildResult child = child_->finish();
  return RunResult{child.output, child.status, child.signal};
}

RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      const RunOptions& options) {
  return RunningProgram(cwd, args, options).finish();
}

}  // namespace morvalin::e2e
