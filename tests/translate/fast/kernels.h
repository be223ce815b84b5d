#pragma once

// The scan kernels the tests set against the portable one, with their names,
// and why this processor does not run one of them.

#include <array>
#include <ostream>
#include <string>

#include "translate/fast/scan_kernels.h"

namespace morvalin::testing {

inline constexpr std::array<scan::Kernel, 4> every_kernel = {
    scan::Kernel::portable, scan::Kernel::sse2, scan::Kernel::avx2, scan::Kernel::avx512};

// A name of letters and digits, as test names take them.
inline std::string kernel_name(scan::Kernel kernel) {
  switch (kernel) {
    case scan::Kernel::sse2:
      return "Sse2";
    case scan::Kernel::avx2:
      return "Avx2";
    case scan::Kernel::avx512:
      return "Avx512";
    default:
      return "Portable";
  }
}

// Empty when this processor runs the kernel.
inline std::string not_run_because(scan::Kernel kernel) {
  if (scan::can_run(kernel)) {
    return {};
  }
  switch (kernel) {
    case scan::Kernel::avx2:
      return "this processor has no AVX2";
    case scan::Kernel::avx512:
      return "this processor has no AVX-512 VBMI2";
    default:
      return "this processor runs the portable kernel alone";
  }
}

}  // namespace morvalin::testing

namespace morvalin::scan {

// Test names and messages name the kernel.
inline void PrintTo(Kernel kernel, std::ostream* out) {
  *out << testing::kernel_name(kernel);
}

}  // namespace morvalin::scan
