// The built program (or another the options name) started as a POSIX
// process: forked, its standard streams, directory, limits and user set up
// as the options say, and exec'd.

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
  // mkdtemp replaces the six X's inside this string's own buffer, so `pattern` holds the name of
  // the new directory once the call succeeds.
  std::string pattern = (fs::temp_directory_path() / "morvalin-bin-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  dir_ = pattern;
  const fs::perms everyone_runs = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
  // mkdtemp makes the directory with mode 0700. Widening it to 0755 lets another user pass through
  // it to the binary inside.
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

// A file of the run's own in the temporary directory, already unlinked: it
// goes when its descriptor is closed. The descriptor is closed on exec.
int anonymous_file() {
  std::string pattern = (fs::temp_directory_path() / "morvalin-run-XXXXXX").string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("mkostemp failed");
  }
  ::unlink(pattern.c_str());
  return fd;
}

// Standard input's bytes in a file of their own, read from its start.
int input_file(const std::string& bytes) {
  const int fd = anonymous_file();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) {
      ::close(fd);
      throw std::runtime_error("the standard input of the run could not be written");
    }
    done += static_cast<std::size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Everything in the file, from its start.
std::string read_whole(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The files that stand in for standard input and error, when the options
// ask for them (-1 otherwise).
struct StreamFiles {
  int input = -1;
  int error = -1;
};

// In the child: standard output and input as the options say, the working
// directory, the file-size limit, the file mode creation mask, the user, and
// the stop for the tracer.
void set_up_child(int output, const StreamFiles& files, const std::string& cwd,
                  const RunOptions& options) {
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
  if (files.error >= 0) {
    ::dup2(files.error, STDERR_FILENO);
  }
  if (files.input >= 0) {
    ::dup2(files.input, STDIN_FILENO);
  } else if (options.stdin_closed) {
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
  StreamFiles files;

  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    child.reset();
    for (const int fd : {files.input, files.error}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
};

RunningProgram::RunningProgram(const std::string& cwd, const std::vector<std::string>& args,
                               const RunOptions& options)
    : process_(std::make_unique<Process>()) {
  const std::string program = options.program.empty() ? program_path() : options.program;
  if (options.as_nobody) {
    process_->copy.emplace(program);
  }
  std::vector<std::string> argv =
      program_command(process_->copy ? process_->copy->path() : program);
  argv.insert(argv.end(), args.begin(), args.end());
  if (options.input) {
    process_->files.input = input_file(*options.input);
  }
  if (options.capture_error) {
    process_->files.error = anonymous_file();
  }
  process_->child = std::make_unique<testkit::RunningChild>([&](int output) {
    set_up_child(output, process_->files, cwd, options);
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

// Defaulted here because the unique_ptr's deleter needs the full definition of Process, which the
// header merely declares.
RunningProgram::~RunningProgram() = default;

void RunningProgram::send_signal(int number) const {
  process_->child->send_signal(number);
}

RunResult RunningProgram::finish() {
  const testkit::ChildResult child = process_->child->finish();
  RunResult result{child.output, child.status, child.signal};
  if (process_->files.error >= 0) {
    result.error = read_whole(process_->files.error);
  }
  return result;
}

}  // namespace morvalin::e2e
