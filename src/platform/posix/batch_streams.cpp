#include "platform/posix/batch_streams.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>

#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

// A list is read this many bytes at a time, at least.
constexpr std::size_t list_block = std::size_t{64} * 1024;

// Reads what is left of the file open on `fd` onto the end of `bytes`; 0,
// or the errno value of the read that failed.
int read_rest(int fd, std::string& bytes) {
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + std::max(list_block, had));
    ssize_t got = -1;
    do {
      got = ::read(fd, bytes.data() + had, bytes.size() - had);
    } while (got < 0 && errno == EINTR);
    bytes.resize(had + static_cast<std::size_t>(got < 0 ? 0 : got));
    if (got <= 0) {
      return got < 0 ? errno : 0;
    }
  }
}

}  // namespace

bool HostBatchStreams::write_out(std::string_view bytes) {
  const std::lock_guard lock(out_mutex_);
  return write_retrying(out_, bytes);
}

bool HostBatchStreams::write_error(std::string_view bytes) {
  const std::lock_guard lock(error_mutex_);
  return write_retrying(error_, bytes);
}

Outcome HostBatchStreams::read_list(std::string_view path, std::string& bytes, HostError& error) {
  bytes.clear();
  error = {};
  // No host path holds a NUL: none names a file.
  if (path.find('\0') != std::string_view::npos) {
    error = host_error(ENOENT);
    return Outcome::file_not_found;
  }
  const bool standard_input = path == "-";
  const int fd = standard_input
                     ? in_
                     : open_retrying(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int number = errno;
    error = host_error(number);
    return outcome_of(number, Step::open);
  }
  int number = 0;
  try {
    number = read_rest(fd, bytes);
  } catch (const std::bad_alloc&) {
    number = ENOMEM;
  }
  if (!standard_input) {
    ::close(fd);
  }
  if (number != 0) {
    bytes.clear();
    error = host_error(number);
    return outcome_of(number, Step::transfer);
  }
  return Outcome::ok;
}

}  // namespace morvalin::posix
