#pragma once

// The components of a DOS path after its drive, as each host walks them down:
// backslash and slash both separate, and the empty components that doubled
// separators leave are left out. A host that turns the path into its own
// characters first splits those.

#include <string_view>
#include <vector>

namespace morvalin {

template <typename Char>
std::vector<std::basic_string_view<Char>> path_components(std::basic_string_view<Char> rest) {
  const auto is_separator = [](Char c) { return c == Char('\\') || c == Char('/'); };
  std::vector<std::basic_string_view<Char>> components;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) {
      ++end;
    }
    if (end > 0) {
      components.push_back(rest.substr(0, end));
    }
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  return components;
}

}  // namespace morvalin
