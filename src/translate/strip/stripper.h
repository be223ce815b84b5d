#pragma once

// Removes every PCBoard colour code from one line: the marker "@X" and the two
// characters after it, whatever they are.

#include <cstddef>
#include <string>

#include "runtime/string_space.h"
#include "runtime/text_limits.h"

namespace morvalin {

// Strips the line in place. The line's bytes are already counted in the
// string space; the count follows the line as it shrinks. Raises
// fail::out_of_string_space when the string space has no room for the
// shortened copy.
void strip_line(StringSpace& strings, std::string& line);

// Strips the `size` bytes at `from` into `to`, as strip_line would strip
// them in place, with the same charges to the string space, and returns the
// number of bytes kept. `to` has room for size + copy_slack bytes and
// does not overlap the line; the bytes from `from` up to `readable_end`
// (at or after the line's end) may be read.
std::size_t strip_copy(StringSpace& strings, const char* from, std::size_t size,
                       const char* readable_end, char* to);

}  // namespace morvalin
