/*
 * Passes a conversion's file calls on to inner_ and keeps the latest failure with its side.
 * Opening takes the side from the access or the path; later calls compare their handle with
 * output_handle_, which a successful create or open for writing sets. Once stopping() is true,
 * open, create, read and write fail without reaching inner_ and leave failure_ as it was.
 */
#include "batch/watched_files.h"

namespace morvalin::batch {

Outcome WatchedFiles::noted(Side side, Outcome outcome) {
  // A success does not clear an earlier failure.
  if (outcome != Outcome::ok) {
    failure_ = {side, outcome, inner_.last_host_error()};
  }
  return outcome;
}

Outcome WatchedFiles::open(std::string_view path, OpenAccess access, Handle& handle) {
  if (stopping()) {
    return Outcome::general_failure;
  }
  const Side side = access == OpenAccess::write ? Side::output : side_of(path);
  const Outcome outcome = inner_.open(path, access, handle);
  if (outcome == Outcome::ok && access == OpenAccess::write) {
    output_handle_ = handle;
  }
  const bool guard_found_none =
      side == Side::output && access == OpenAccess::read &&
      (outcome == Outcome::file_not_found || outcome == Outcome::path_not_found);
  return guard_found_none ? outcome : noted(side, outcome);
}

Outcome WatchedFiles::create(std::string_view path, CreateMode mode, Handle& handle) {
  if (stopping()) {
    return Outcome::general_failure;
  }
  const Outcome outcome = noted(Side::output, inner_.create(path, mode, handle));
  if (outcome == Outcome::ok) {
    output_handle_ = handle;
  }
  return outcome;
}

Outcome WatchedFiles::read(Handle handle, char* buffer, std::size_t size, std::size_t& count) {
  if (stopping()) {
    count = 0;
    return Outcome::general_failure;
  }
  return noted(side_of(handle), inner_.read(handle, buffer, size, count));
}

Outcome WatchedFiles::write(Handle handle, const char* data, std::size_t size, std::size_t& count) {
  if (stopping()) {
    count = 0;
    return Outcome::general_failure;
  }
  return noted(side_of(handle), inner_.write(handle, data, size, count));
}

Outcome WatchedFiles::close(Handle handle) {
  // Taken before output_handle_ is reset, or a failed close of the output would be noted as the
  // input's.
  const Side side = side_of(handle);
  if (handle == output_handle_) {
    output_handle_ = -1;
  }
  return noted(side, inner_.close(handle));
}

}  // namespace morvalin::batch
