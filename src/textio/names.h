#pragma once

// File names as the program's opens take them: a name is either one of the
// nine device names, kept as given, or it is shaped into a full DOS path
// (drive, colon, directories, final name, letters raised to capitals) under
// the 8.3 rules, or it is refused with a failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_services.h"

namespace morvalin {

enum class DeviceWord : std::uint8_t { kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

struct ShapedName {
  std::optional<DeviceWord> device;  // set for a device name, which is kept unchanged
  std::string text;                  // the full path, or the device name as given
};

// The longest full path, drive and current directory included.
inline constexpr std::size_t max_full_path = 129;

// Shapes a name for an open. Raises fail::bad_file_name_or_number for an
// empty name, fail::bad_file_name for a name the rules refuse, and the
// failure of the current directory's outcome when the drive has none or a
// drive fault stops reading it.
ShapedName shape_name(FileServices& files, std::string_view name);

}  // namespace morvalin
