#pragma once

// File names as the program's opens take them: a name is either one of the
// nine device names, kept as given, or it is shaped into a full DOS path
// (drive, colon, directories, final name, letters raised to capitals) under
// the 8.3 rules, or it is refused with a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace morvalin {

enum class DeviceWord : std::uint8_t { kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

struct ShapedName {
  std::optional<DeviceWord> device;  // set for a device name, which is kept unchanged
  std::string text;                  // the full path, or the device name as given
};

// The longest full path, drive and current directory included.
inline constexpr std::size_t max_full_path = 129;

// Shapes a name for an open. Raises 52 for an empty name, 64 for a name the
// rules refuse, 68 when the drive has no current directory, and the mapped
// failure when reading the current directory meets a drive fault.
ShapedName shape_name(Platform& platform, std::string_view name);

// The failure number for a drive or device fault the platform reports (a
// sharing or lock violation included); 57 for any outcome without a row.
std::uint16_t failure_for_fault(Outcome outcome);

// True for the outcomes that the fault table maps in any file operation: the
// drive and device faults, and sharing and lock violations.
constexpr bool is_fault(Outcome outcome) {
  return is_hardware_fault(outcome) || outcome == Outcome::sharing_violation ||
         outcome == Outcome::lock_violation;
}

}  // namespace morvalin
