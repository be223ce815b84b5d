/*
 * Maps an outcome to a failure code in two steps: outcomes that count as faults are settled first
 * without regard to the operation, and the rest go to a helper chosen by the operation. The
 * functions keep no state and raise nothing; they return the code for the caller to raise.
 * Outcome::ok has no case and would come back as a failure too, so callers test for it first.
 */
#include "textio/failure_table.h"

#include "runtime/failure_catalogue.h"

namespace morvalin {

namespace {

std::uint16_t failure_of_open_for_reading(Outcome outcome) {
  switch (outcome) {
    case Outcome::path_not_found:
      return fail::path_not_found;
    case Outcome::access_denied:
      return fail::path_file_access_error;
    default:
      // Every other refusal of a read open ends here, whereas an open for writing falls back to
      // too_many_files.
      return fail::file_not_found;
  }
}

std::uint16_t failure_of_open_for_writing(Outcome outcome) {
  switch (outcome) {
    case Outcome::file_not_found:
      return fail::file_not_found;
    case Outcome::path_not_found:
      return fail::path_not_found;
    case Outcome::access_denied:
      return fail::path_file_access_error;
    default:
      return fail::too_many_files;
  }
}

std::uint16_t failure_of_create(Outcome outcome) {
  switch (outcome) {
    case Outcome::directory_full:
      return fail::too_many_files;
    case Outcome::file_exists:
      return fail::file_already_exists;
    default:
      // The remaining outcomes mean what they do for a write open: access_denied gives
      // path_file_access_error.
      return failure_of_open_for_writing(outcome);
  }
}

// A read, write, cut or close. A close that found no room for bytes the
// platform had held back is a full disk, as a short write would be.
std::uint16_t failure_of_transfer(Outcome outcome, FileKind kind) {
  // The kind is tested before the outcome, so even disk_full on a character device becomes
  // device_io_error.
  if (kind == FileKind::character_device) {
    return fail::device_io_error;
  }
  return outcome == Outcome::disk_full ? fail::disk_full : fail::path_file_access_error;
}

}  // namespace

std::uint16_t failure_for_fault(Outcome outcome) {
  switch (outcome) {
    case Outcome::sharing_violation:
    case Outcome::lock_violation:
    case Outcome::write_protected:
      return fail::permission_denied;
    case Outcome::unknown_unit:
      return fail::device_unavailable;
    case Outcome::insufficient_memory:
      return fail::out_of_memory;
    case Outcome::out_of_paper:
      return fail::out_of_paper;
    case Outcome::write_fault:
      return fail::device_fault;
    case Outcome::device_not_ready:
      return fail::device_timeout;
    case Outcome::drive_not_ready:
      return fail::disk_not_ready;
    case Outcome::unknown_media:
      return fail::disk_media_error;
    default:
      return fail::device_io_error;
  }
}

std::uint16_t failure_for(FileOperation operation, Outcome outcome, FileKind kind) {
  // This must precede the switch: a sharing_violation on a read open would otherwise reach that
  // helper's default and become file_not_found instead of permission_denied.
  if (is_fault(outcome)) {
    return failure_for_fault(outcome);
  }
  switch (operation) {
    case FileOperation::open_for_reading:
      return failure_of_open_for_reading(outcome);
    case FileOperation::open_for_writing:
      return failure_of_open_for_writing(outcome);
    case FileOperation::create:
      return failure_of_create(outcome);
    case FileOperation::read:
    case FileOperation::write:
    case FileOperation::cut:
    case FileOperation::close:
      return failure_of_transfer(outcome, kind);
    case FileOperation::current_directory:
      return fail::device_unavailable;
    case FileOperation::device:
      return fail::device_io_error;
  }
  // Reached only by a value outside the enumerators, since the switch names each operation and has
  // no default.
  return fail::device_io_error;
}

}  // namespace morvalin
