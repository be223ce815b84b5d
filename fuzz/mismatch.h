#pragma once

// How a fuzz target reports a finding: what broke, on standard error, then an
// abort, which libFuzzer records together with the input that caused it.

#include <cstdio>
#include <cstdlib>

namespace morvalin::fuzzing {

[[noreturn]] inline void mismatch(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

}  // namespace morvalin::fuzzing
