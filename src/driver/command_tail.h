#pragma once

#include <string>
#include <string_view>

namespace morvalin {

// The command tail as the program works on it: leading blanks skipped, ended
// by the first NUL or CR, letters a to z raised to capitals. Blanks inside and
// at the end stay; a line of blanks only gives the empty text.
std::string normalise_command_tail(std::string_view command_line);

}  // namespace morvalin
