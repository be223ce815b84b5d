#pragma once

// A text made of parts, each a text or a number, one after another. (GCC 12
// warns, falsely, of overlapping copies where a string literal is added to a
// std::string, and its optimised ARM builds treat warnings as errors.)

#include <concepts>
#include <string>
#include <string_view>

namespace morvalin::testkit {

template <typename... Parts>
std::string text_of(const Parts&... parts) {
  std::string text;
  const auto add = [&text](const auto& part) {
    if constexpr (std::integral<std::decay_t<decltype(part)>>) {
      text += std::to_string(part);
    } else {
      text += std::string_view(part);
    }
  };
  (add(parts), ...);
  return text;
}

}  // namespace morvalin::testkit
