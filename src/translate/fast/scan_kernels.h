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
// and one template, through which the pass runs its steps with the kernel,
// compiled for the processor features the kernel needs:
//
//   template <typename Step, typename... Args> static auto run(Args... args);
//     Step::with<Kernel>(args...), inlined.
//
// A kernel may give one function more, for the blocks after a paired one
// (block_walk.h), which reads from[-1] to from[64]:
//
//   static PairedMasks paired_masks(const char* from);
//
// Everything the pass makes of the masks (markers, line ends, codes, the
// NULs to drop) is shared arithmetic on 64-bit masks (line_masks.h), the
// same for every kernel. The kernels give the same masks and the same
// packed bytes: AVX-512 with VBMI2 (scan_avx512.h) and AVX2, chosen at run
// time where the processor has them; SSE2 (packing with SSSE3's shuffle),
// which every x86-64 processor since 2011 has; NEON on ARM (scan_neon.h),
// asked of the processor on 32-bit ARM; and plain C++ for every other
// processor. every_kernel.h turns a scan::Kernel into its kernel.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/scan_kernel.h"
#include "runtime/text_bytes.h"
#include "translate/strip/pack16.h"

namespace morvalin::scan {

inline constexpr std::size_t width = 64;  // the bytes of one scan step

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

// What a kernel may tell of a block right after a paired one (block_walk.h)
// from the bytes around it, from[-1] to from[64]: `odd` when it holds a NUL
// or a 0x1A, a marker right after an "@", an LF not right after a CR, or a
// CR not right before an LF, from from[-1] to from[62] (a CR at from[63]
// ends its line whatever comes after it, and the block after it is odd
// when it does not begin with that LF); else its masks of CR and of markers
// (each "@" with an "X" right after it, from[64] too).
struct PairedMasks {
  std::uint64_t cr = 0;
  std::uint64_t markers = 0;
  bool odd = false;
};

// The kept bytes of a block, in order, from `from` to `to`, eight at a time
// where all eight are kept.
inline std::size_t pack_bytewise(char* to, const char* from, std::uint64_t keep) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < width; i += 8) {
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
    for (std::size_t i = 0; i < width; ++i) {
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
  template <typename Step, typename... Args>
  static auto run(Args... args) {
    return Step::template with<Portable>(args...);
  }
};

// The masks of a block sixteen bytes at a time, for a kernel whose compare
// of sixteen bytes gives bit i for byte i (Lanes::load and Lanes::equal).
template <typename Lanes>
[[gnu::always_inline]] inline ByteMasks masks16(const char* from) {
  ByteMasks masks;
#pragma GCC unroll 4
  for (unsigned i = 0; i < width; i += 16) {
    const auto bytes = Lanes::load(from + i);
    masks.cr |= Lanes::equal(bytes, text_byte::cr) << i;
    masks.lf |= Lanes::equal(bytes, text_byte::lf) << i;
    masks.nul |= Lanes::equal(bytes, text_byte::nul) << i;
    masks.end_of_file_mark |= Lanes::equal(bytes, text_byte::end_of_file_mark) << i;
    masks.at_sign |= Lanes::equal(bytes, text_byte::at_sign) << i;
    masks.capital_x |= Lanes::equal(bytes, text_byte::capital_x) << i;
  }
  return masks;
}

#if defined(MORVALIN_X86_KERNELS)

// The kept bytes of a block, sixteen at a time, by table. No branch: blocks
// that keep everything, some or nothing come in no order.
__attribute__((target("ssse3"))) inline std::size_t pack64_ssse3(char* to, const char* from,
                                                                 std::uint64_t keep) {
  std::size_t n = 0;
  for (unsigned i = 0; i < width; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    n += pack16(to + n, v, (keep >> i) & 0xFFU, (keep >> (i + 8)) & 0xFFU);
  }
  return n;
}

// What the SSE2 kernel's functions, and the steps they are inlined into,
// are compiled for: its packing shuffles with SSSE3.
#define MORVALIN_SSE2_TARGET __attribute__((target("ssse3")))

struct Sse2 {
  MORVALIN_SSE2_TARGET static __m128i load(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  }
  // Bit i of the result: byte i of the sixteen equals c.
  MORVALIN_SSE2_TARGET static std::uint64_t equal(__m128i bytes, char c) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
  }
  MORVALIN_SSE2_TARGET static ByteMasks masks(const char* from) { return masks16<Sse2>(from); }
  MORVALIN_SSE2_TARGET static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    return pack64_ssse3(to, from, keep);
  }
  template <typename Step, typename... Args>
  MORVALIN_SSE2_TARGET static auto run(Args... args) {
    return Step::template with<Sse2>(args...);
  }
};

// What the AVX2 kernel's steps are compiled for.
#define MORVALIN_AVX2_TARGET __attribute__((target("avx2,popcnt,bmi")))

struct Avx2 {
  // Bit i of the result: the top bit of byte i of the thirty-two.
  __attribute__((target("avx2"))) static std::uint64_t bits(__m256i bytes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
  }
  // Bit i of the result: byte i of the thirty-two equals c.
  __attribute__((target("avx2"))) static std::uint64_t equal(__m256i bytes, char c) {
    return bits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)));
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
  // NUL and 0x1A are rare: one test finds that a block has neither. "@"
  // is not: a display file has one in most blocks, and a branch on it
  // would be taken at random.
  __attribute__((target("avx2"))) static ByteMasks masks(const char* from) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    ByteMasks masks{.cr = equal(low, high, text_byte::cr),
                    .lf = equal(low, high, text_byte::lf),
                    .at_sign = equal(low, high, text_byte::at_sign),
                    .capital_x = equal(low, high, text_byte::capital_x)};
    const __m256i rare = _mm256_or_si256(either(low, high, text_byte::nul),
                                         either(low, high, text_byte::end_of_file_mark));
    if (_mm256_testz_si256(rare, rare) == 0) {
      masks.nul = equal(low, high, text_byte::nul);
      masks.end_of_file_mark = equal(low, high, text_byte::end_of_file_mark);
    }
    return masks;
  }
  __attribute__((target("avx2"))) static std::size_t pack(char* to, const char* from,
                                                          std::uint64_t keep) {
    return pack64_ssse3(to, from, keep);
  }
  // The bytes of thirty-two that equal c.
  __attribute__((target("avx2"))) static __m256i is(__m256i bytes, char c) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
  }
  // The odd bytes of thirty-two at `from`, as PairedMasks has them, and
  // their markers.
  __attribute__((target("avx2"))) static __m256i odd32(const char* from, __m256i bytes,
                                                       __m256i& markers) {
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from - 1));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
    // An LF not right after a CR, or a CR (before it) not right before an LF.
    const __m256i lone = _mm256_xor_si256(is(bytes, text_byte::lf), is(before, text_byte::cr));
    const __m256i stops =
        _mm256_or_si256(is(bytes, text_byte::nul), is(bytes, text_byte::end_of_file_mark));
    markers = _mm256_and_si256(is(bytes, text_byte::at_sign), is(after, text_byte::capital_x));
    const __m256i joined = _mm256_and_si256(markers, is(before, text_byte::at_sign));
    return _mm256_or_si256(lone, _mm256_or_si256(stops, joined));
  }
  // Reads from[-1] to from[64].
  __attribute__((target("avx2"))) static PairedMasks paired_masks(const char* from) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    __m256i low_markers;
    __m256i high_markers;
    const __m256i odd =
        _mm256_or_si256(odd32(from, low, low_markers), odd32(from + 32, high, high_markers));
    return {equal(low, high, text_byte::cr), bits(low_markers) | (bits(high_markers) << 32),
            _mm256_testz_si256(odd, odd) == 0};
  }
  template <typename Step, typename... Args>
  MORVALIN_AVX2_TARGET static auto run(Args... args) {
    return Step::template with<Avx2>(args...);
  }
};

#endif  // MORVALIN_X86_KERNELS

}  // namespace morvalin::scan
