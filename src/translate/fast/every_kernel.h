#pragma once

// The one place where a scan::Kernel becomes its kernel: with_kernel calls
// `visit` with the kernel's struct as its template argument. The pass's
// steps (block_lines.cpp), the kernel tests and the passes fuzz target go
// through it; a new kernel is fitted in here, with its struct.

#include "platform/scan_kernel.h"
#include "translate/fast/scan_avx512.h"
#include "translate/fast/scan_kernels.h"
#include "translate/fast/scan_neon.h"

namespace morvalin::scan {

// visit.template operator()<K>() for the kernel's struct K; the portable
// kernel's for a kernel this build does not have.
template <typename Visit>
decltype(auto) with_kernel(Kernel kernel, Visit&& visit) {
  switch (kernel) {
#if defined(MORVALIN_X86_KERNELS)
    case Kernel::avx512:
      return visit.template operator()<Avx512>();
    case Kernel::avx2:
      return visit.template operator()<Avx2>();
    case Kernel::sse2:
      return visit.template operator()<Sse2>();
#endif
#if defined(MORVALIN_NEON_KERNEL)
    case Kernel::neon:
      return visit.template operator()<Neon>();
#endif
    default:
      return visit.template operator()<Portable>();
  }
}

}  // namespace morvalin::scan
