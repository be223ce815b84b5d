#include "platform/posix/host_errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace morvalin::posix {

Outcome outcome_of(int error, Step step) {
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

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void write_retrying(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace morvalin::posix
