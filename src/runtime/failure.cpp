#include "runtime/failure.h"

#include <string_view>

namespace morvalin {

FailurePosition position_of(const char* file_name, unsigned line) {
  // FNV-1a over the file's own name (not its directory), folded to 16 bits,
  // so that the position does not depend on where the tree was built.
  std::string_view file = file_name;
  if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261U;
  for (char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  return FailurePosition{static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFU)),
                         static_cast<std::uint16_t>(line)};
}

void raise_failure(std::uint16_t number, const char* file, unsigned line) {
  throw Failure(number, position_of(file, line));
}

}  // namespace morvalin
