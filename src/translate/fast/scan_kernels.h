#pragma once

// The scan kernels of the whole-buffer pass. A kernel does two things to a
// block of 64 bytes, and nothing else:
//
//   static ByteMasks masks(const char* from);
//     one mask for each byte that shapes a line (text_byte: CR, LF, NUL,
//     0x1A, "@", "X"), with bit i (std::uint64_t{1} << i) set when byte
//     from[i] is that byte; only the mask of "X" may be 0 instead when the
//     block holds no "@" (it matters only after one). Reads from[0] to
//     from[63] and nothing else.
//
//   static std::size_t pack(char* to, const char* from, std::uint64_t keep);
//     the bytes from[i] whose bit i of `keep` is set, in order, to `to`;
//     returns how many. Reads from[0] to from[63]; writes only to[0] to
//     to[63], so that up to 64 bytes past the last one kept may change.
//
// Everything the pass makes of the masks (markers, line ends, codes, the
// NULs to drop) is shared arithmetic on 64-bit masks (line_masks.h), the
// same for every kernel. The kernels give the same masks and the same
// packed bytes: AVX-512 with VBMI2 (scan_avx512.h) and AVX2, chosen at run
// time where the processor has them; SSE2, which every x86-64 processor has;
// NEON on ARM (scan_neon.h), chosen at run time on 32-bit ARM; and plain C++
// for every other processor.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "runtime/text_bytes.h"
#include "translate/fast/pack16.h"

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

namespace morvalin::scan {

inline constexpr std::size_t block = 64;

// Bit i stands for byte i of a block, whatever the order of bytes in memory.
struct ByteMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t nul = 0;
  std::uint64_t end_of_file_mark = 0;
  std::uint64_t at_sign = 0;
  std::uint64_t capital_x = 0;
  bool operator==(const ByteMasks&) const = default;
};

enum class Kernel : std::uint8_t { portable, sse2, avx2, avx512, neon };

// True when this processor runs the kernel.
inline bool can_run(Kernel kernel) {
#if defined(MORVALIN_X86_KERNELS)
  if (kernel == Kernel::avx2) {
    // The processor's description is read first: this may run before the
    // runtime has read it.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0 &&
                                                        __builtin_cpu_supports("ssse3") != 0 &&
                                                        __builtin_cpu_supports("popcnt") != 0 &&
                                                        __builtin_cpu_supports("bmi") != 0);
    return avx2;
  }
  if (kernel == Kernel::avx512) {
    // The runtime reports AVX-512 only where the system saves and restores
    // its registers too (XCR0's mask and ZMM state).
    static const bool avx512 =
        (__builtin_cpu_init(),
         __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
             __builtin_cpu_supports("avx512vl") != 0 &&
             __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
             __builtin_cpu_supports("bmi") != 0);
    return avx512;
  }
  return kernel != Kernel::neon;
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

// The kept bytes of a block, in order, from `from` to `to`, eight at a time
// where all eight are kept.
inline std::size_t pack_bytewise(char* to, const char* from, std::uint64_t keep) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < block; i += 8) {
    const auto eight = static_cast<unsigned>((keep >> i) & 0xFFU);
    if (eight == 0xFFU) {
      std::memcpy(to + n, from + i, 8);
      n += 8;
      continue;
    }
    for (std::size_t j = 0; j < 8; ++j) {
      to[n] = from[i + j];
      n += (eight >> j) & 1U;
    }
  }
  return n;
}

struct Portable {
  static ByteMasks masks(const char* from) {
    ByteMasks masks;
    for (std::size_t i = 0; i < block; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      const char c = from[i];
      masks.cr |= c == text_byte::cr ? bit : 0;
      masks.lf |= c == text_byte::lf ? bit : 0;
      masks.nul |= c == text_byte::nul ? bit : 0;
      masks.end_of_file_mark |= c == text_byte::end_of_file_mark ? bit : 0;
      masks.at_sign |= c == text_byte::at_sign ? bit : 0;
      masks.capital_x |= c == text_byte::capital_x ? bit : 0;
    }
    return masks;
  }
  static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    return pack_bytewise(to, from, keep);
  }
};

#if defined(MORVALIN_X86_KERNELS)

struct Sse2 {
  // Bit i of the result: byte i of the sixteen equals c.
  static std::uint64_t equal(__m128i bytes, char c) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
  }
  static ByteMasks masks(const char* from) {
    ByteMasks masks;
    for (unsigned i = 0; i < block; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      masks.cr |= equal(bytes, text_byte::cr) << i;
      masks.lf |= equal(bytes, text_byte::lf) << i;
      masks.nul |= equal(bytes, text_byte::nul) << i;
      masks.end_of_file_mark |= equal(bytes, text_byte::end_of_file_mark) << i;
      masks.at_sign |= equal(bytes, text_byte::at_sign) << i;
      masks.capital_x |= equal(bytes, text_byte::capital_x) << i;
    }
    return masks;
  }
  static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    return pack_bytewise(to, from, keep);
  }
};

struct Avx2 {
  // Bit i of the result: byte i of the thirty-two equals c.
  __attribute__((target("avx2"))) static std::uint64_t equal(__m256i bytes, char c) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
  }
  // Bit i of the result: byte i of the sixty-four (`low`, then `high`)
  // equals c.
  __attribute__((target("avx2"))) static std::uint64_t equal(__m256i low, __m256i high, char c) {
    return equal(low, c) | (equal(high, c) << 32);
  }
  // The bytes of the sixty-four (`low`, then `high`) that equal c in one
  // half or the other.
  __attribute__((target("avx2"))) static __m256i either(__m256i low, __m256i high, char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    return _mm256_or_si256(_mm256_cmpeq_epi8(low, wanted), _mm256_cmpeq_epi8(high, wanted));
  }
  // NUL, 0x1A and "@" are rare: one test finds that a block has none of
  // them, and then needs no mask of "X" either.
  __attribute__((target("avx2"))) static ByteMasks masks(const char* from) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    ByteMasks masks{equal(low, high, text_byte::cr), equal(low, high, text_byte::lf)};
    const __m256i rare =
        _mm256_or_si256(_mm256_or_si256(either(low, high, text_byte::nul),
                                        either(low, high, text_byte::end_of_file_mark)),
                        either(low, high, text_byte::at_sign));
    if (_mm256_testz_si256(rare, rare) == 0) {
      masks.nul = equal(low, high, text_byte::nul);
      masks.end_of_file_mark = equal(low, high, text_byte::end_of_file_mark);
      masks.at_sign = equal(low, high, text_byte::at_sign);
      masks.capital_x = equal(low, high, text_byte::capital_x);
    }
    return masks;
  }
  // No branch: blocks that keep everything, some or nothing come in no
  // order.
  __attribute__((target("avx2"))) static std::size_t pack(char* to, const char* from,
                                                          std::uint64_t keep) {
    std::size_t n = 0;
    for (unsigned i = 0; i < block; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      n += pack16(to + n, v, static_cast<unsigned>((keep >> i) & 0xFFFFU));
    }
    return n;
  }
};

#endif  // MORVALIN_X86_KERNELS

}  // namespace morvalin::scan
