#pragma once

// Every spelling of a name in capitals and small letters but the given one:
// so many entries that the host's listing order is most unlikely to put the
// first in byte order first by chance.

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace morvalin::testkit {

inline std::vector<std::string> other_spellings(const std::string& name) {
  std::vector<std::string> spellings;
  std::size_t letters = 0;
  for (const char c : name) letters += std::isalpha(static_cast<unsigned char>(c)) != 0 ? 1 : 0;
  for (unsigned mask = 0; mask < (1U << letters); ++mask) {
    std::string spelling = name;
    std::size_t letter = 0;
    for (char& c : spelling) {
      if (std::isalpha(static_cast<unsigned char>(c)) == 0) continue;
      c = static_cast<char>(((mask >> letter++) & 1U) != 0 ? std::tolower(c) : std::toupper(c));
    }
    if (spelling != name) spellings.push_back(spelling);
  }
  return spellings;
}

}  // namespace morvalin::testkit
