#pragma once

// A host's own error, kept beside the DOS outcome it was turned into: its
// number as the host counts errors (errno, GetLastError) and its text in the
// host's words.

#include <string>

namespace morvalin {

struct HostError {
  int number = 0;    // 0: no host error (the outcome came from the program's own checks)
  std::string text;  // empty when number is 0
};

}  // namespace morvalin
