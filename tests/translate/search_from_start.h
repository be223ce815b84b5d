#pragma once

// The stripper in its plainest form, kept for the tests to hold the real one
// against: remove the leftmost code, then search the joined line again from
// its first character, until no marker is left. Each removal charges the two
// pieces and the joined line to the string space while the old line exists.
// Quadratic in the line's length when removals keep joining new markers.

#include <algorithm>
#include <string>
#include <string_view>

#include "runtime/string_space.h"

namespace morvalin::testing {

inline void strip_searching_from_start(StringSpace& strings, std::string& line) {
  constexpr std::string_view marker = "@X";
  constexpr std::size_t code_length = 4;
  for (;;) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) {
      return;
    }
    const std::size_t rest = std::min(at + code_length, line.size());
    const std::size_t kept = line.size() - (rest - at);
    strings.take(2 * kept);
    const std::size_t old_size = line.size();
    line.erase(at, rest - at);
    strings.give_back(kept);
    strings.give_back(old_size);
  }
}

}  // namespace morvalin::testing
