#include "platform/posix/host_errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace morvalin::posix {

namespace {

// The error behind the calling thread's last translated outcome.
thread_local int noted = 0;

// strerror_r's text in either of its forms: the C library's own (a pointer
// to the text, in the buffer or not) and the portable one (0 when the
// buffer holds the text).
[[maybe_unused]] const char* error_text(const char* text, const char* /*buffer*/) {
  return text;
}
[[maybe_unused]] const char* error_text(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}

}  // namespace

int noted_error() {
  return noted;
}

void clear_noted_error() {
  noted = 0;
}

HostError host_error(int error) {
  std::array<char, 256> buffer{};
  return {error, error_text(strerror_r(error, buffer.data(), buffer.size()), buffer.data())};
}

Outcome outcome_of(int error, Step step) {
  noted = error;
  const bool opening = step == Step::open || step == Step::create || step == Step::create_new;
  const bool creating = step == Step::create || step == Step::create_new;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    // A lease or lock held by someone else refuses a non-blocking open.
    return opening ? Outcome::sharing_violation : Outcome::general_failure;
  }
  switch (error) {
    case ENOENT:
      if (step == Step::lookup) {
        return Outcome::path_not_found;
      }
      return opening ? Outcome::file_not_found : Outcome::general_failure;
    case ENOTDIR:
    case ENAMETOOLONG:
      return Outcome::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
      return Outcome::access_denied;
    case EROFS:
      return Outcome::write_protected;
    case EMFILE:
    case ENFILE:
      return Outcome::too_many_open_files;
    case ENOSPC:
    case EDQUOT:
      return creating ? Outcome::directory_full : Outcome::general_failure;
    case EEXIST:
      return step == Step::create_new ? Outcome::file_exists : Outcome::general_failure;
    case ENOMEM:
      return Outcome::insufficient_memory;
    case ENXIO:
    case ENODEV:
      // A FIFO opened for writing with no reader, a device that is not there.
      return Outcome::device_not_ready;
    case EIO:
    default:
      return Outcome::general_failure;
  }
}

namespace {

std::atomic<bool> interrupted_calls_given_up{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set inside a signal handler");

}  // namespace

bool again_after(int error) {
  return error == EINTR && !interrupted_calls_given_up.load(std::memory_order_relaxed);
}

void give_up_interrupted_calls() {
  interrupted_calls_given_up.store(true, std::memory_order_relaxed);
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && again_after(errno));
  return fd;
}

bool write_retrying(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace morvalin::posix
