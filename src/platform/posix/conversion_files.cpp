/*
 * Passes the calls of one conversion on to `files_` and remembers the host error of the latest one
 * that failed. Each forwarded call runs as a lambda inside `kept`, which turns its result into an
 * `Outcome` and an entry in `last_error_`. `last_host_error` reads that number later, so it tells
 * about a failure only until another call fails.
 */
#include "platform/posix/conversion_files.h"

#include <cerrno>
#include <new>

#include "platform/posix/host_errors.h"

namespace morvalin::posix {

template <typename Call>
Outcome HostConversionFiles::kept(Call&& call) {
  // Without this, a failure that notes no host error would be given one left over from an earlier
  // call.
  clear_noted_error();
  Outcome outcome = Outcome::insufficient_memory;
  try {
    outcome = call();
  } catch (const std::bad_alloc&) {
    // Drops whatever was noted before memory ran out, so `last_error_` becomes 0 below.
    clear_noted_error();
  }
  // A success leaves `last_error_` alone: after a write that fails with ENOSPC, a close that
  // succeeds still leaves ENOSPC to be read.
  if (outcome != Outcome::ok) {
    last_error_ = noted_error();
    // A name the lookup found no entry for: the host's own word for it.
    if (last_error_ == 0 &&
        (outcome == Outcome::file_not_found || outcome == Outcome::path_not_found)) {
      last_error_ = ENOENT;
    }
  }
  return outcome;
}

Outcome HostConversionFiles::current_directory(char drive, std::string& directory) {
  return kept([&] { return files_.current_directory(drive, directory); });
}

Outcome HostConversionFiles::open(std::string_view path, OpenAccess access, Handle& handle) {
  return kept([&] { return files_.open(path, access, handle); });
}

Outcome HostConversionFiles::create(std::string_view path, CreateMode mode, Handle& handle) {
  return kept([&] { return files_.create(path, mode, handle); });
}

Outcome HostConversionFiles::read(Handle handle, char* buffer, std::size_t size,
                                  std::size_t& count) {
  return kept([&] { return files_.read(handle, buffer, size, count); });
}

Outcome HostConversionFiles::write(Handle handle, const char* data, std::size_t size,
                                   std::size_t& count) {
  return kept([&] { return files_.write(handle, data, size, count); });
}

Outcome HostConversionFiles::truncate(Handle handle) {
  return kept([&] { return files_.truncate(handle); });
}

Outcome HostConversionFiles::close(Handle handle) {
  return kept([&] { return files_.close(handle); });
}

Outcome HostConversionFiles::is_character_device(Handle handle, bool& device) {
  return kept([&] { return files_.is_character_device(handle, device); });
}

Outcome HostConversionFiles::set_raw_mode(Handle handle) {
  return kept([&] { return files_.set_raw_mode(handle); });
}

Outcome HostConversionFiles::open_keyboard(Handle& handle) {
  return kept([&] { return files_.open_keyboard(handle); });
}

Outcome HostConversionFiles::open_serial(int port, std::string_view settings, Handle& handle) {
  return kept([&] { return files_.open_serial(port, settings, handle); });
}

// Zero means that no call has failed yet, or that the last failure had no host error; both give an
// empty `HostError`.
HostError HostConversionFiles::last_host_error() {
  return last_error_ == 0 ? HostError{} : host_error(last_error_);
}

// A failure here replaces the error of the call that failed before it, so a caller that wants the
// earlier one reads it first.
Outcome HostConversionFiles::remove_created() {
  return kept([&] { return files_.remove_made(); });
}

}  // namespace morvalin::posix
