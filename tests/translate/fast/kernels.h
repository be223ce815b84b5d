#pragma once

// Every scan kernel, with its name, and why this processor (or this build)
// does not run one of them: the tests, the fuzz target and the replay of its
// corpus go through this one list.

#include <array>
#include <ostream>
#include <string>

#include "platform/scan_kernel.h"

namespace morvalin::testing {

inline constexpr std::array<scan::Kernel, 5> every_kernel = {
    scan::Kernel::portable, scan::Kernel::sse2, scan::Kernel::avx2, scan::Kernel::avx512,
    scan::Kernel::neon};

// A name of letters and digits, as test names take them.
inline std::string kernel_name(scan::Kernel kernel) {
  switch (kernel) {
    case scan::Kernel::sse2:
      return "Sse2";
    case scan::Kernel::avx2:
      return "Avx2";
    case scan::Kernel::avx512:
      return "Avx512";
    case scan::Kernel::neon:
      return "Neon";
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
    case scan::Kernel::avx512:
    case scan::Kernel::sse2:
#if defined(MORVALIN_X86_KERNELS)
      return kernel == scan::Kernel::avx2   ? "this processor has no AVX2"
             : kernel == scan::Kernel::sse2 ? "this processor has no SSSE3"
                                            : "this processor has no AVX-512 VBMI2";
#else
      return "an x86 kernel, and this build is for another processor";
#endif
    case scan::Kernel::neon:
#if defined(MORVALIN_NEON_KERNEL)
      return "this 32-bit ARM processor has no NEON (the kernel's hardware capabilities have "
             "no HWCAP_ARM_NEON)";
#else
      return "an ARM kernel, and this build is for another processor";
#endif
    default:
      return "every processor runs the portable kernel";
  }
}

}  // namespace morvalin::testing

namespace morvalin::scan {

// Test names and messages name the kernel.
inline void PrintTo(Kernel kernel, std::ostream* out) {
  *out << testing::kernel_name(kernel);
}

}  // namespace morvalin::scan
