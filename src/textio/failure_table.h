#pragma once

// The one table that turns what the platform reports into a failure. A
// drive or device fault, a sharing or lock violation, and a host without
// memory for the call mean the same in every file operation; any other
// refusal means what the operation makes of it.

#include <cstdint>

#include "platform/outcome.h"

namespace morvalin {

// The file operations, each with its own meaning for a refusal.
enum class FileOperation : std::uint8_t {
  open_for_reading,
  open_for_writing,  // an existing file, for writing only
  create,
  read,
  write,
  cut,  // the cut to length 0 before the first block is written out
  close,
  current_directory,
  // Asking what a handle is, switching a device to raw transfer, opening the
  // keyboard or a serial port.
  device,
};

// What a read, write, cut or close works on.
enum class FileKind : std::uint8_t { disk_file, character_device };

// True for the outcomes that mean the same in every operation: the drive and
// device faults, sharing and lock violations, and insufficient memory.
constexpr bool is_fault(Outcome outcome) {
  return is_hardware_fault(outcome) || outcome == Outcome::sharing_violation ||
         outcome == Outcome::lock_violation || outcome == Outcome::insufficient_memory;
}

// The failure for a fault (see is_fault); fail::device_io_error for any
// other outcome.
std::uint16_t failure_for_fault(Outcome outcome);

// The failure for an outcome other than ok of the operation on a file of the
// kind given.
std::uint16_t failure_for(FileOperation operation, Outcome outcome,
                          FileKind kind = FileKind::disk_file);

}  // namespace morvalin
