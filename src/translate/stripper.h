#pragma once

// Removes every PCBoard colour code from one line: the marker "@X" and the two
// characters after it, whatever they are.

#include <string>

#include "textio/string_space.h"

namespace morvalin {

// Strips the line in place. The line's bytes are already counted in the
// string space; the count follows the line as it shrinks. Raises failure 14
// when the string space has no room for the shortened copy.
void strip_line(StringSpace& strings, std::string& line);

}  // namespace morvalin
