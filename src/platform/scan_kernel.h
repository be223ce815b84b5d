#pragma once

// The scan kernel of a run: which of the ways of looking at 64 bytes at a
// time this processor runs, and the one every part of a run uses (the
// whole-buffer pass, the stripper, the byte scans), chosen once.
//
// The build may fix the kernel, for measuring and testing (CMake's
// MORVALIN_KERNEL, which defines MORVALIN_FIXED_KERNEL); the program that
// ships chooses the fastest one the processor runs.

#include <cstdint>
#include <initializer_list>

// The x86-64 kernels: compiled with target attributes and asked of the
// processor at run time (no global -mavx2).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVALIN_X86_KERNELS 1
#endif

// NEON: assumed by every 64-bit ARM build and by a 32-bit one made for it;
// otherwise, on 32-bit ARM, g++ compiles the kernel's functions alone for
// it, and the processor is asked (clang's NEON header wants the whole
// build made for NEON).
#if defined(__aarch64__) || (defined(__arm__) && defined(__ARM_NEON))
#define MORVALIN_NEON_KERNEL 1
#define MORVALIN_NEON_ASSUMED 1
#elif defined(__arm__) && defined(__GNUC__) && !defined(__clang__)
#define MORVALIN_NEON_KERNEL 1
#include "platform/processor_features.h"
#endif

// The byte scans of 16 at a time (SSE2, which every x86-64 processor has),
// unless the build fixes the portable kernel.
#if defined(__SSE2__) && !defined(MORVALIN_FIXED_PORTABLE)
#define MORVALIN_SCAN16 1
#endif

namespace morvalin::scan {

enum class Kernel : std::uint8_t { portable, sse2, avx2, avx512, neon };

// True when this processor runs the kernel. The SSE2 kernel packs with
// SSSE3's byte shuffle, so it asks for SSSE3 too.
inline bool can_run(Kernel kernel) {
#if defined(MORVALIN_X86_KERNELS)
  // The processor's description is read first: this may run before the
  // runtime has read it.
  switch (kernel) {
    case Kernel::sse2: {
      static const bool ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
      return ssse3;
    }
    case Kernel::avx2: {
      static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0 &&
                                                          __builtin_cpu_supports("ssse3") != 0 &&
                                                          __builtin_cpu_supports("popcnt") != 0 &&
                                                          __builtin_cpu_supports("bmi") != 0);
      return avx2;
    }
    case Kernel::avx512: {
      // The runtime reports AVX-512 only where the system saves and
      // restores its registers too (XCR0's mask and ZMM state).
      static const bool avx512 =
          (__builtin_cpu_init(),
           __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0 &&
               __builtin_cpu_supports("avx512vbmi2") != 0 &&
               __builtin_cpu_supports("popcnt") != 0 && __builtin_cpu_supports("bmi") != 0);
      return avx512;
    }
    case Kernel::neon:
      return false;
    default:
      return true;
  }
#elif defined(MORVALIN_NEON_ASSUMED)
  return kernel == Kernel::portable || kernel == Kernel::neon;
#elif defined(MORVALIN_NEON_KERNEL)
  return kernel == Kernel::portable || (kernel == Kernel::neon && platform::processor_has_neon());
#else
  return kernel == Kernel::portable;
#endif
}

// The fastest kernel this processor runs.
inline Kernel best_kernel() {
  for (const Kernel kernel : {Kernel::avx512, Kernel::avx2, Kernel::sse2, Kernel::neon}) {
    if (can_run(kernel)) {
      return kernel;
    }
  }
  return Kernel::portable;
}

// The kernel of this run, chosen once: the one the build fixes where the
// processor runs it (the portable one where it does not), or else the
// fastest.
inline Kernel chosen_kernel() {
#if defined(MORVALIN_FIXED_KERNEL)
  static const Kernel chosen =
      can_run(Kernel::MORVALIN_FIXED_KERNEL) ? Kernel::MORVALIN_FIXED_KERNEL : Kernel::portable;
#else
  static const Kernel chosen = best_kernel();
#endif
  return chosen;
}

// True when the kernel compares 16 bytes or more at a time and packs them
// with a byte shuffle (SSSE3 or NEON).
inline bool shuffles(Kernel kernel) {
  return kernel != Kernel::portable;
}

}  // namespace morvalin::scan
