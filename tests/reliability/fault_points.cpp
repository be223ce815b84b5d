// A library preloaded beside libfiu's own (fiu-run -x) into the program in
// the host fault sweep, first in LD_PRELOAD. It decides which calls of the
// failure points fail, since fiu-run's commands can fail a point always, at
// random or below a named function, but not once at a given call:
//
// - MORVALIN_FAULT_POINTS names the points, space-separated (`*` at the end
//   of a name for every point that begins so). With MORVALIN_FAULT_AT=n the
//   n-th call of them fails and no other. With MORVALIN_FAULT_PROBABILITY=p
//   and MORVALIN_FAULT_SEED=s each call from main on fails with probability
//   p, by a generator seeded with s. With MORVALIN_FAULT_BEFORE_MAIN=1 every
//   call before main fails besides: the C++ runtime then has no emergency
//   memory for exceptions, and an exception whose own memory cannot be had
//   ends in std::terminate, which the program must end cleanly.
// - The allocations of the terminfo library are never failed: it ends the
//   process with a message of its own on some, and on others reports an
//   entry as read that it then cannot look into (tigetstr crashes).
// - It adds the failure points posix/io/stat/stat, posix/io/stat/lstat,
//   posix/io/stat/fstat, posix/io/stat/fstatat (the asks for each spelling
//   of a name), posix/io/stat/fstatfs and posix/io/stat/getflags (what a
//   folder's file system and attributes say of case) and
//   posix/io/dir/getdents64 (the listing of a folder), which libfiu's POSIX
//   library does not have, for those calls of the host. A failed call sets
//   an errno the call can give, in turn.
// - It counts the writes to standard output, and apart those to standard
//   error, that failed, whoever failed them: a message lost on the way to
//   the console is no fault of the run.
//
// The points are called from every thread of the program (a batch converts
// on several): the count of calls is taken atomically, so that exactly one
// call is the n-th, and a random call's draw depends only on its number and
// the seed.
//
// With MORVALIN_FAULT_TALLY naming a file, it writes there at the process's
// end how many calls of the points were made (so that the sweep knows when n
// has gone past the last one) and how many writes to standard output and to
// standard error failed.

// Without it fiu.h makes every call of its core a stub.
#define FIU_ENABLE 1

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fiu-control.h>
#include <fiu.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<unsigned long> calls{0};        // of the points, so far
std::atomic<unsigned long> lost{0};         // writes to standard output that failed
std::atomic<unsigned long> lost_errors{0};  // and to standard error
unsigned long fail_at = 0;                  // the call to fail; 0 for none
double probability = 0;                     // of each call from main on failing
bool before_main = false;                   // every call before main fails
std::uint64_t seed = 0;                     // the generator's
std::atomic<bool> in_main{false};
std::atomic<bool> counting{true};  // cleared at the end, before the tally is written

// True when an allocation comes from inside the terminfo library.
bool from_terminfo(const char* name) {
  if (std::strncmp(name, "libc/mm/", 8) != 0) {
    return false;
  }
  std::array<void*, 32> frames{};
  const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
  for (int i = 0; i < depth; ++i) {
    Dl_info info{};
    if (dladdr(frames[static_cast<std::size_t>(i)], &info) != 0 && info.dli_fname != nullptr &&
        std::strstr(info.dli_fname, "libtinfo") != nullptr) {
      return true;
    }
  }
  return false;
}

// The draw of the call with this number, from 0 up to 1 (splitmix64 of the
// seed and the number).
double draw(unsigned long call) {
  std::uint64_t mixed = seed + call * 0x9E3779B97F4A7C15ULL;
  mixed = (mixed ^ (mixed >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  mixed = (mixed ^ (mixed >> 27U)) * 0x94D049BB133111EBULL;
  mixed ^= mixed >> 31U;
  return static_cast<double>(mixed >> 11U) / static_cast<double>(std::uint64_t{1} << 53U);
}

int decide(const char* name, int* /*failnum*/, void** /*failinfo*/, unsigned* /*flags*/) {
  if (!counting || from_terminfo(name)) {
    return 0;
  }
  const unsigned long call = ++calls;
  if (before_main && !in_main) {
    return 1;
  }
  if (probability > 0) {
    return in_main && draw(call) < probability ? 1 : 0;
  }
  return call == fail_at ? 1 : 0;
}

[[gnu::constructor]] void arm() {
  fiu_init(0);
  const char* points = std::getenv("MORVALIN_FAULT_POINTS");
  if (points == nullptr) {
    return;
  }
  if (const char* at = std::getenv("MORVALIN_FAULT_AT")) {
    fail_at = std::strtoul(at, nullptr, 10);
  }
  if (const char* p = std::getenv("MORVALIN_FAULT_PROBABILITY")) {
    probability = std::strtod(p, nullptr);
  }
  if (const char* before = std::getenv("MORVALIN_FAULT_BEFORE_MAIN")) {
    before_main = std::strcmp(before, "1") == 0;
  }
  if (const char* given = std::getenv("MORVALIN_FAULT_SEED")) {
    seed = std::strtoull(given, nullptr, 10) * 0x9E3779B97F4A7C15ULL + 1;
  }
  std::array<char, 512> names{};
  std::strncpy(names.data(), points, names.size() - 1);
  char* rest = names.data();
  while (char* name = strsep(&rest, " ")) {
    if (*name != '\0') {
      fiu_enable_external(name, 1, nullptr, 0, decide);
    }
  }
}

// Written with system calls of its own, which no failure point sees.
[[gnu::destructor]] void write_tally() {
  counting = false;
  const char* path = std::getenv("MORVALIN_FAULT_TALLY");
  if (path == nullptr) {
    return;
  }
  const long fd =
      syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return;
  }
  std::array<char, 72> text{};
  const int size = std::snprintf(text.data(), text.size(), "%lu %lu %lu\n", calls.load(),
                                 lost.load(), lost_errors.load());
  syscall(SYS_write, fd, text.data(), static_cast<std::size_t>(size));
  syscall(SYS_close, fd);
}

// The errno of a failed call: the errors the call can give, in turn.
template <std::size_t n>
int next_error(const std::array<int, n>& errors) {
  static std::atomic<std::size_t> turn{0};
  return errors[turn++ % n];
}

template <typename Function>
Function* next_definition(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

using Main = int(int, char**, char**);
Main* program_main = nullptr;

int counted_main(int argc, char** argv, char** environment) {
  in_main = true;
  return program_main(argc, argv, environment);
}

}  // namespace

// The program's start, taken over to know when main begins.
extern "C" int __libc_start_main(Main* main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtld_fini)(), void* stack_end) {
  using Start = int(Main*, int, char**, void (*)(), void (*)(), void (*)(), void*);
  static auto* const real = next_definition<Start>("__libc_start_main");
  program_main = main;
  return real(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  static auto* const real = next_definition<ssize_t(int, const void*, std::size_t)>("write");
  const ssize_t put = real(fd, data, size);
  if (fd == STDOUT_FILENO && put < 0) {
    ++lost;
  } else if (fd == STDERR_FILENO && put < 0) {
    ++lost_errors;
  }
  return put;
}

// A run that ends at once, by _exit (after a signal, or when the C++
// runtime could not go on), runs no destructor: the tally is written here.
// It never returns, as its declaration in unistd.h says.
extern "C" void _exit(int status) {
  static auto* const real = next_definition<void(int)>("_exit");
  write_tally();
  real(status);
  __builtin_unreachable();
}

extern "C" int stat(const char* path, struct stat* info) {
  static auto* const real = next_definition<int(const char*, struct stat*)>("stat");
  if (fiu_fail("posix/io/stat/stat") != 0) {
    errno = next_error(std::array{EIO, ENOENT, EACCES, ENOTDIR, ENOMEM, ELOOP, ENAMETOOLONG});
    return -1;
  }
  return real(path, info);
}

extern "C" int lstat(const char* path, struct stat* info) {
  static auto* const real = next_definition<int(const char*, struct stat*)>("lstat");
  if (fiu_fail("posix/io/stat/lstat") != 0) {
    errno = next_error(std::array{EIO, ENOENT, EACCES, ENOTDIR, ENOMEM, ELOOP, ENAMETOOLONG});
    return -1;
  }
  return real(path, info);
}

extern "C" ssize_t getdents64(int fd, void* buffer, std::size_t size) {
  static auto* const real = next_definition<ssize_t(int, void*, std::size_t)>("getdents64");
  if (fiu_fail("posix/io/dir/getdents64") != 0) {
    errno = next_error(std::array{EIO, ENOENT, ENOTDIR, EBADF});
    return -1;
  }
  return real(fd, buffer, size);
}

extern "C" int fstat(int fd, struct stat* info) {
  static auto* const real = next_definition<int(int, struct stat*)>("fstat");
  if (fiu_fail("posix/io/stat/fstat") != 0) {
    errno = next_error(std::array{EIO, ENOMEM, EOVERFLOW, EBADF});
    return -1;
  }
  return real(fd, info);
}

extern "C" int fstatat(int fd, const char* path, struct stat* info, int flags) {
  static auto* const real = next_definition<int(int, const char*, struct stat*, int)>("fstatat");
  if (fiu_fail("posix/io/stat/fstatat") != 0) {
    errno = next_error(std::array{EIO, ENOENT, EACCES, ENOMEM, ELOOP, ENAMETOOLONG, EBADF});
    return -1;
  }
  return real(fd, path, info, flags);
}

extern "C" int fstatfs(int fd, struct statfs* info) {
  static auto* const real = next_definition<int(int, struct statfs*)>("fstatfs");
  if (fiu_fail("posix/io/stat/fstatfs") != 0) {
    errno = next_error(std::array{EIO, ENOSYS, EBADF});
    return -1;
  }
  return real(fd, info);
}

// Only the ask for a file's attributes is failed; a terminal's are not.
extern "C" int ioctl(int fd, unsigned long request, ...) {
  static auto* const real = next_definition<int(int, unsigned long, void*)>("ioctl");
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == FS_IOC_GETFLAGS && fiu_fail("posix/io/stat/getflags") != 0) {
    errno = next_error(std::array{ENOTTY, EIO, EBADF});
    return -1;
  }
  return real(fd, request, argument);
}
