#include "platform/posix/batch_process.h"

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/posix/ending_signals.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/host_process.h"

namespace morvalin::posix {

namespace {

// The signals whose default action ends the process and that a user or the
// system sends to stop a batch; those that report a fault of the program
// itself (SIGSEGV, SIGABRT, ...) keep their default action.
constexpr std::array ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                               SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// The first ending signal that came, or 0.
std::atomic<int> first_ending{0};
static_assert(std::atomic<int>::is_always_lock_free, "noted inside a signal handler");

extern "C" void note_ending(int number) {
  int none = 0;
  first_ending.compare_exchange_strong(none, number);
  give_up_interrupted_calls();
}

// The largest affinity mask asked for, in processors.
constexpr int most_processors = 1 << 16;

}  // namespace

void catch_ending_signals() {
  struct sigaction action {};
  action.sa_handler = note_ending;
  // No SA_RESTART: a call the signal interrupts returns, and is given up.
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int number : ending) {
    sigaddset(&action.sa_mask, number);
  }
  for (const int number : ending) {
    sigaction(number, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

HostBatchProcess::HostBatchProcess(int argc, const char* const* argv) : argc_(argc), argv_(argv) {
  open_closed_standard_streams();
  catch_ending_signals();
}

std::vector<std::string> HostBatchProcess::arguments() {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc_; ++i) {
    arguments.emplace_back(argv_[i]);
  }
  return arguments;
}

unsigned HostBatchProcess::processors() {
  // A mask of the C library's size holds 1,024 processors; a larger
  // machine's is asked for in larger ones.
  for (int count = CPU_SETSIZE; count <= most_processors; count *= 2) {
    cpu_set_t* mask = CPU_ALLOC(count);
    if (mask == nullptr) {
      break;
    }
    const std::size_t size = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(size, mask);
    const bool known = sched_getaffinity(0, size, mask) == 0;
    const int usable = known ? CPU_COUNT_S(size, mask) : 0;
    CPU_FREE(mask);
    if (known) {
      return usable > 0 ? static_cast<unsigned>(usable) : 1;
    }
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::uint64_t HostBatchProcess::milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

int HostBatchProcess::ending_signal() {
  return first_ending.load();
}

void HostBatchProcess::interrupt_waits() {
  const int signal = first_ending.load();
  if (signal == 0) {
    return;
  }
  const pid_t process = getpid();
  const auto self = static_cast<pid_t>(syscall(SYS_gettid));
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return;
  }
  while (const dirent* task = readdir(tasks)) {
    const long thread = std::strtol(task->d_name, nullptr, 10);
    if (thread > 0 && thread != self) {
      syscall(SYS_tgkill, process, static_cast<pid_t>(thread), signal);
    }
  }
  closedir(tasks);
}

void HostBatchProcess::end_by_signal(int signal) {
  ending_signals::act_by_default(signal);
  _exit(128 + signal);
}

}  // namespace morvalin::posix
