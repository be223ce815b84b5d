#include "translate/stripper.h"

#include <algorithm>
#include <string_view>

namespace morvalin {

namespace {
constexpr std::string_view marker = "@X";
constexpr std::size_t code_length = 4;
}  // namespace

void strip_line(StringSpace& strings, std::string& line) {
  for (;;) {
    // Search from the start every time: removing a code can join an at sign
    // before it and an X after it into a new marker.
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) {
      return;
    }
    const std::size_t rest = std::min(at + code_length, line.size());
    const std::size_t kept = line.size() - (rest - at);
    // The two pieces and the joined line exist together with the old line.
    strings.take(2 * kept);
    const std::size_t old_size = line.size();
    line.erase(at, rest - at);
    strings.give_back(kept);
    strings.give_back(old_size);
  }
}

}  // namespace morvalin
