// The built program started as a POSIX process: forked, its standard streams,
// directory, limits and user set up as the options say, and exec'd.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/create_stop.h"

namespace morvalin::e2e {

namespace fs = std::filesystem;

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
// directory, the file-size limit, the file mode creation mask, the user, and
// the stop for the tracer.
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
  if (options.umask) {
    ::umask(static_cast<mode_t>(*options.umask));
  }
  if (options.as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    ::_exit(125);
  }
  if (options.stop_after_create) {
    testkit::await_tracer();
  }
}

}  // namespace

struct RunningProgram::Process {
  std::optional<ReachableCopy> copy;  // declared first: it outlives the child
  std::unique_ptr<testkit::RunningChild> child;
};

RunningProgram::RunningProgram(const std::string& cwd, const std::vector<std::string>& args,
                               const RunOptions& options)
    : process_(std::make_unique<Process>()) {
  if (options.as_nobody) {
    process_->copy.emplace(program_path());
  }
  std::vector<std::string> argv =
      program_command(process_->copy ? process_->copy->path() : program_path());
  argv.insert(argv.end(), args.begin(), args.end());
  process_->child = std::make_unique<testkit::RunningChild>([&](int output) {
    set_up_child(output, cwd, options);
    testkit::exec_program(argv);
  });
  if (const auto& stop = options.stop_after_create) {
    if (stop->any_open) {
      testkit::stop_after_open(process_->child->pid(), stop->name, stop->then);
    } else {
      testkit::stop_after_exclusive_create(process_->child->pid(), stop->name, stop->then,
                                           stop->written);
    }
  }
}

RunningProgram::~RunningProgram() = default;

void RunningProgram::send_signal(int number) const {
  process_->child->send_signal(number);
}

RunResult RunningProgram::finish() {
  const testkit::ChildResult child = process_->child->finish();
  return RunResult{child.output, child.status, child.signal};
}

}  // namespace morvalin::e2e
