#pragma once

// The scan kernel a passes fuzz input asks for: bits 0-2 of its first byte,
// an index into the list of every kernel, counted round past its end.

#include <cstdint>

#include "translate/fast/kernels.h"

namespace morvalin::fuzzing {

inline constexpr unsigned kernel_bits = 0x7;
static_assert(testing::every_kernel.size() <= kernel_bits + 1, "room for every kernel");

inline scan::Kernel passes_kernel(std::uint8_t first) {
  return testing::every_kernel[(first & kernel_bits) % testing::every_kernel.size()];
}

}  // namespace morvalin::fuzzing
