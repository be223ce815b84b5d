/*
 * Narrows a view of the command line first, and copies only what is left to raise its letters.
 */
#include "driver/command_tail.h"

namespace morvalin {

std::string normalise_command_tail(std::string_view command_line) {
  // Without the explicit 2 the set would end at its leading NUL and match nothing.
  const std::size_t end = command_line.find_first_of(std::string_view("\0\r", 2));
  std::string_view text = command_line.substr(0, end);
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  text.remove_prefix(first);
  std::string tail(text);
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - ('a' - 'A'));
    }
  }
  return tail;
}

}  // namespace morvalin
