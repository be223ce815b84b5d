#pragma once

// What a file service reports, and the values the file services take, in the
// terms of DOS.

#include <cstdint>

namespace morvalin {

// What a file service reports, in the terms of DOS.
enum class Outcome : std::uint8_t {
  ok,
  file_not_found,
  path_not_found,
  access_denied,
  sharing_violation,
  lock_violation,
  too_many_open_files,
  directory_full,       // a new entry does not fit in the directory
  file_exists,          // an exclusive create met a file of that name
  invalid_drive,        // the drive has no current directory
  disk_full,            // a close found no room for bytes the platform had held back
  insufficient_memory,  // the host had no memory for the work of the call
  // Drive and device faults, reported without asking the user.
  write_protected,
  unknown_unit,
  drive_not_ready,
  unknown_media,
  write_fault,
  out_of_paper,
  device_not_ready,
  general_failure,
};

// True for the drive and device faults (write_protected and the kinds after it).
constexpr bool is_hardware_fault(Outcome outcome) {
  return outcome >= Outcome::write_protected;
}

// A short English name of the outcome, for diagnostics and test messages.
const char* outcome_name(Outcome outcome);

using Handle = int;

enum class OpenAccess : std::uint8_t { read, write };

// replace: a new empty file, taking the place of one that exists;
// new_only: a new file only, refused with file_exists when the name is taken.
enum class CreateMode : std::uint8_t { replace, new_only };

}  // namespace morvalin
