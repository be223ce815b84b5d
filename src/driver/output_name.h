#pragma once

// Naming the output and guarding it: the command tail splits at its first dot
// into base name and extension, the output is the base name followed by
// ".NEW", and a run whose output can already be opened stops before it starts.

#include <string>
#include <string_view>

#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"

namespace morvalin {

struct SplitTail {
  std::string base;       // before the first dot; may be empty
  std::string extension;  // from the first dot on, the dot included; may be empty
};

SplitTail split_command_tail(StringSpace& strings, std::string_view tail);

std::string output_name_for(StringSpace& strings, std::string_view base);

// The input's name, base name and extension, on another drive: "D:NAME.EXT".
std::string name_on_drive(StringSpace& strings, char drive, std::string_view base,
                          std::string_view extension);

// Tries to open the output name for reading on the output channel. When that
// succeeds it prints the overwrite message and returns: the run is to end
// with the channel still open. When it fails, the failure goes on up.
void overwrite_guard(Channels& channels, Console& console, const std::string& output_name,
                     std::string_view base);

}  // namespace morvalin
