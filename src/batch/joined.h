#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvalin::batch {

// The parts one after another. (GCC 12 warns, falsely, of overlapping copies
// where a string literal is added to a std::string.)
inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text += part;
  }
  return text;
}

}  // namespace morvalin::batch
