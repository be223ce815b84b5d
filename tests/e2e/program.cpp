#include "e2e/program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

RunningProgram::RunningProgram(const std::string& cwd, const std::vector<std::string>& args,
                               const RunOptions& options) {
  const std::string program = program_path();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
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
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
}

void RunningProgram::send_signal(int number) const {
  if (pid_ > 0) {
    ::kill(pid_, number);
  }
}

RunResult RunningProgram::finish() {
  RunResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    result.console.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output_);
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return result;
}

RunResult run_program(const std::string& cwd, const std::vector<std::string>& args,
                      const RunOptions& options) {
  return RunningProgram(cwd, args, options).finish();
}

}  // namespace morvalin::e2e
