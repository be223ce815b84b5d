#include "testkit/create_stop.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

namespace morvalin::testkit {

namespace {

// The longest path read from the child, and the piece read at a time (a
// path may end just before memory the child does not have).
constexpr std::size_t longest_path = 4096;
constexpr std::size_t path_piece = 64;

// The path at `address` in the child's memory.
std::string path_in(pid_t pid, unsigned long long address) {
  std::string path;
  const int memory =
      ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) {
    return path;
  }
  char piece[path_piece];
  while (path.size() < longest_path) {
    const ssize_t got =
        ::pread(memory, piece, sizeof piece, static_cast<off_t>(address + path.size()));
    if (got <= 0) {
      break;
    }
    const std::string_view bytes(piece, static_cast<std::size_t>(got));
    const std::size_t end = bytes.find('\0');
    path.append(bytes.substr(0, end));
    if (end != std::string_view::npos) {
      break;
    }
  }
  ::close(memory);
  return path;
}

// Whether the system call being entered opens `name` with O_CREAT | O_EXCL,
// or at all when not `exclusive_only`.
bool opens(pid_t pid, const __ptrace_syscall_info& call, std::string_view name,
           bool exclusive_only) {
  std::optional<unsigned long long> path;
  unsigned long long flags = 0;
  if (call.entry.nr == SYS_openat) {
    path = call.entry.args[1];
    flags = call.entry.args[2];
  }
#ifdef SYS_open
  if (call.entry.nr == SYS_open) {
    path = call.entry.args[0];
    flags = call.entry.args[1];
  }
#endif
  const unsigned long long exclusive = O_CREAT | O_EXCL;
  if (!path || (exclusive_only && (flags & exclusive) != exclusive)) {
    return false;
  }
  const std::string opened = path_in(pid, *path);
  const std::size_t slash = opened.rfind('/');
  return std::string_view(opened).substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

// The descriptor the system call being entered writes to, if it is a write.
std::optional<int> written_descriptor(const __ptrace_syscall_info& call) {
  switch (call.entry.nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
      return static_cast<int>(call.entry.args[0]);
    default:
      return std::nullopt;
  }
}

// Whether the child's descriptor `fd` is open on a path whose last component
// is `name`.
bool names_file(pid_t pid, int fd, std::string_view name) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::string target(longest_path, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0) {
    return false;
  }
  target.resize(static_cast<std::size_t>(length));
  const std::size_t slash = target.rfind('/');
  return std::string_view(target).substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

// Waits for the child's next stop; false when it has ended instead, which
// is left for its own waiter to collect.
bool next_stop(pid_t pid, int& status) {
  siginfo_t info{};
  int done = -1;
  do {
    done = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT);
  } while (done < 0 && errno == EINTR);
  if (done < 0 || info.si_code == CLD_EXITED || info.si_code == CLD_KILLED ||
      info.si_code == CLD_DUMPED) {
    return false;
  }
  pid_t got = -1;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got == pid && WIFSTOPPED(status);
}

}  // namespace

void await_tracer() {
  if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    ::_exit(untraceable_status);
  }
  ::raise(SIGSTOP);
}

namespace {

// Follows the child until the open of `name` (an exclusive create only,
// when `exclusive_only`) and then `written` bytes written to it.
CreateStop stop_after(pid_t pid, std::string_view name, bool exclusive_only,
                      const std::function<void()>& then, std::size_t written) {
  int status = 0;
  if (!next_stop(pid, status)) {
    return CreateStop::ended;
  }
  // System-call stops are told from signals by the bit TRACESYSGOOD adds; the
  // exec is an event of its own, not a SIGTRAP to pass on.
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  constexpr int system_call_stop = SIGTRAP | 0x80;
  bool creating = false;
  bool created = false;
  std::optional<int> writing;  // the descriptor of a write being made
  std::size_t put = 0;
  int pass_on = 0;
  const auto stop_here = [&] {
    then();
    ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
    return CreateStop::created;
  };
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on);
    if (!next_stop(pid, status)) {
      return CreateStop::ended;
    }
    pass_on = 0;
    if (WSTOPSIG(status) != system_call_stop) {
      // The start's own SIGSTOP and the exec event are not the child's to
      // see; any other signal is delivered.
      const bool event = (status >> 16) != 0;
      if (!event && WSTOPSIG(status) != SIGSTOP) {
        pass_on = WSTOPSIG(status);
      }
      continue;
    }
    __ptrace_syscall_info call{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0) {
      continue;
    }
    if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
      if (created) {
        writing = written_descriptor(call);
      } else {
        creating = opens(pid, call, name, exclusive_only);
      }
    } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && creating) {
      creating = false;
      if (call.exit.rval >= 0) {
        created = true;
        if (written == 0) {
          return stop_here();
        }
      }
    } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && writing) {
      if (call.exit.rval > 0 && names_file(pid, *writing, name)) {
        put += static_cast<std::size_t>(call.exit.rval);
        if (put >= written) {
          return stop_here();
        }
      }
      writing.reset();
    }
  }
}

}  // namespace

CreateStop stop_after_exclusive_create(pid_t pid, std::string_view name,
                                       const std::function<void()>& then, std::size_t written) {
  return stop_after(pid, name, true, then, written);
}

CreateStop stop_after_open(pid_t pid, std::string_view name, const std::function<void()>& then) {
  return stop_after(pid, name, false, then, 0);
}

}  // namespace morvalin::testkit
