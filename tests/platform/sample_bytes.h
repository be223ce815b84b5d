#pragma once

// Bytes for the cache's tests: letters in an order that no block repeats.

#include <cstddef>
#include <string>

namespace morvalin::testing {

inline std::string sample_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  }
  return bytes;
}

}  // namespace morvalin::testing
