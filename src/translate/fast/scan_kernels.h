#pragma once

// The scan kernels of the whole-buffer pass. A kernel looks at 64 bytes at a
// time, with the byte before them and the byte after them, and gives one bit
// per byte for each kind of byte the pass cares about; and it packs the bytes
// that a block keeps to the front. Four kernels give the same bits and the
// same packed bytes: AVX-512 with VBMI2 (scan_avx512.h) and AVX2, chosen at
// run time where the processor has them; SSE2, which every x86-64 processor
// has; and plain C++ for every other processor.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "runtime/text_bytes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORVALIN_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace morvalin::scan {

inline constexpr std::size_t block = 64;

// Bit i stands for byte i of a block.
struct BlockBits {
  std::uint64_t markers = 0;  // "@" followed by "X"
  std::uint64_t ends = 0;     // CR or LF
  std::uint64_t lf = 0;       // LF
  // Not 0 when the block holds what the pass leaves to the rules of one line
  // at a time: NUL, 0x1A, a CR not followed by an LF, an LF not after a CR,
  // or a marker after an "@". (Kernels may give one bit for all of them.)
  std::uint64_t irregular = 0;
};

enum class Kernel : std::uint8_t { portable, sse2, avx2, avx512 };

// True when this processor runs the kernel.
inline bool can_run(Kernel kernel) {
#if defined(MORVALIN_X86_KERNELS)
  if (kernel == Kernel::avx2) {
    // The processor's description is read first: this may run before the
    // runtime has read it.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0 &&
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
             __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
             __builtin_cpu_supports("bmi") != 0);
    return avx512;
  }
  return true;
#else
  return kernel == Kernel::portable;
#endif
}

// The fastest kernel this processor runs.
inline Kernel best_kernel() {
  for (const Kernel kernel : {Kernel::avx512, Kernel::avx2, Kernel::sse2}) {
    if (can_run(kernel)) {
      return kernel;
    }
  }
  return Kernel::portable;
}

// The kept bytes of a block, in order, from `from` to `to`, eight at a time
// where all eight are kept. Writes up to 8 bytes past the last one kept.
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
  static BlockBits bits(const char* from) {
    BlockBits bits;
    for (std::size_t i = 0; i < block; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      const char* const here = from + i;
      const char before = here[-1];
      const char c = here[0];
      const char after = here[1];
      const bool marker = c == text_byte::at_sign && after == text_byte::capital_x;
      bits.markers |= marker ? bit : 0;
      bits.ends |= c == text_byte::cr || c == text_byte::lf ? bit : 0;
      bits.lf |= c == text_byte::lf ? bit : 0;
      const bool irregular = c == text_byte::nul || c == text_byte::end_of_file_mark ||
                             (c == text_byte::cr && after != text_byte::lf) ||
                             (c == text_byte::lf && before != text_byte::cr) ||
                             (marker && before == text_byte::at_sign);
      bits.irregular |= irregular ? bit : 0;
    }
    return bits;
  }
  static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    return pack_bytewise(to, from, keep);
  }
};

#if defined(MORVALIN_X86_KERNELS)

// For each pattern of 8 kept bits: the positions of the kept bytes in order
// (then 0x80, which shuffles in a zero), and how many there are.
struct PackTable {
  std::uint64_t shuffle[256];
  std::uint64_t shuffle_high[256];  // the same positions in the upper eight bytes
  std::uint8_t count[256];
};

constexpr PackTable make_pack_table() {
  PackTable table{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    std::uint64_t shuffle = 0;
    unsigned count = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if (((keep >> i) & 1U) != 0) {
        shuffle |= std::uint64_t{i} << (8 * count);
        ++count;
      }
    }
    for (unsigned i = count; i < 8; ++i) {
      shuffle |= std::uint64_t{0x80} << (8 * i);
    }
    table.shuffle[keep] = shuffle;
    table.shuffle_high[keep] = shuffle + 0x0808080808080808ULL;
    table.count[keep] = static_cast<std::uint8_t>(count);
  }
  return table;
}

inline constexpr PackTable pack_table = make_pack_table();

// Sixteen bytes with the kept ones (bits of `keep`) of each half at the front
// of that half, by one byte shuffle.
__attribute__((target("ssse3"))) inline __m128i shuffled16(__m128i bytes16, unsigned keep) {
  const __m128i order = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_table.shuffle[keep & 0xFFU])),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_table.shuffle_high[keep >> 8])));
  return _mm_shuffle_epi8(bytes16, order);
}

// The kept bytes of sixteen, in order, to `to`; writes 16 bytes at most.
__attribute__((target("ssse3"))) inline std::size_t pack16(char* to, __m128i bytes16,
                                                           unsigned keep) {
  const __m128i together = shuffled16(bytes16, keep);
  const unsigned low = pack_table.count[keep & 0xFFU];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), together);
  _mm_storeh_pi(reinterpret_cast<__m64*>(to + low), _mm_castsi128_ps(together));
  return low + pack_table.count[keep >> 8];
}

// How many of the sixteen bytes `keep` keeps.
inline unsigned count_kept(unsigned keep) {
  return pack_table.count[keep & 0xFFU] + pack_table.count[keep >> 8];
}

// Appends the `count` kept bytes of a line's last sixteen to text[0, kept),
// kept + count >= 16, with one store that ends exactly at the new end: the
// sixteen bytes before it are what stands there already. Returns the new end.
__attribute__((target("ssse3"))) inline std::size_t pack16_end(char* text, std::size_t kept,
                                                               __m128i last16, unsigned keep,
                                                               unsigned count) {
  constexpr int block = 16;
  // The two halves of the packed bytes: `low` of them at 0, the rest at 8.
  const __m128i halves = shuffled16(last16, keep);
  const int low = pack_table.count[keep & 0xFFU];
  const __m128i positions = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // Byte j of the store takes kept byte j - (16 - count), which lies in the
  // second half from `low` on; below 0, it keeps the byte already there.
  const __m128i nth = _mm_sub_epi8(positions, _mm_set1_epi8(static_cast<char>(block - count)));
  const __m128i from = _mm_add_epi8(
      nth, _mm_and_si128(_mm_cmpgt_epi8(nth, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_set1_epi8(static_cast<char>(8 - low))));
  char* const to = text + kept + count - block;
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
  const __m128i earlier = _mm_cmplt_epi8(nth, _mm_setzero_si128());
  const __m128i merged =
      _mm_or_si128(_mm_and_si128(earlier, before), _mm_shuffle_epi8(halves, from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), merged);
  return kept + count;
}

// The bits of a piece of a block, placed at its offset in the block.
inline void add_piece(BlockBits& bits, const BlockBits& piece, unsigned offset) {
  bits.markers |= piece.markers << offset;
  bits.ends |= piece.ends << offset;
  bits.lf |= piece.lf << offset;
  bits.irregular |= piece.irregular << offset;
}

struct Sse2 {
  static __m128i load(const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  }
  static __m128i equal(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
  static std::uint64_t mask(__m128i bytes) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(bytes));
  }
  // The bits of sixteen bytes.
  static BlockBits bits16(const char* from) {
    const __m128i before = load(from - 1);
    const __m128i here = load(from);
    const __m128i after = load(from + 1);
    const __m128i cr = equal(here, text_byte::cr);
    const __m128i lf = equal(here, text_byte::lf);
    const __m128i markers =
        _mm_and_si128(equal(here, text_byte::at_sign), equal(after, text_byte::capital_x));
    const __m128i stops =
        _mm_or_si128(equal(here, text_byte::nul), equal(here, text_byte::end_of_file_mark));
    const __m128i lone_cr = _mm_andnot_si128(equal(after, text_byte::lf), cr);
    const __m128i lone_lf = _mm_andnot_si128(equal(before, text_byte::cr), lf);
    const __m128i joined = _mm_and_si128(markers, equal(before, text_byte::at_sign));
    return {mask(markers), mask(_mm_or_si128(cr, lf)), mask(lf),
            mask(_mm_or_si128(_mm_or_si128(stops, joined), _mm_or_si128(lone_cr, lone_lf)))};
  }
  static BlockBits bits(const char* from) {
    BlockBits bits;
    for (unsigned i = 0; i < block; i += 16) {
      add_piece(bits, bits16(from + i), i);
    }
    return bits;
  }
  static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    return pack_bytewise(to, from, keep);
  }
};

struct Avx2 {
  __attribute__((target("avx2"))) static __m256i load(const char* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  }
  __attribute__((target("avx2"))) static __m256i equal(__m256i bytes, char c) {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
  }
  __attribute__((target("avx2"))) static std::uint64_t mask(__m256i bytes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
  }
  // The bits of thirty-two bytes, with what is irregular in them left as
  // bytes.
  __attribute__((target("avx2"))) static BlockBits bits32(const char* from, __m256i& irregular) {
    const __m256i before = load(from - 1);
    const __m256i here = load(from);
    const __m256i after = load(from + 1);
    const __m256i cr = equal(here, text_byte::cr);
    const __m256i lf = equal(here, text_byte::lf);
    const __m256i markers =
        _mm256_and_si256(equal(here, text_byte::at_sign), equal(after, text_byte::capital_x));
    const __m256i stops =
        _mm256_or_si256(equal(here, text_byte::nul), equal(here, text_byte::end_of_file_mark));
    const __m256i lone_cr = _mm256_andnot_si256(equal(after, text_byte::lf), cr);
    const __m256i lone_lf = _mm256_andnot_si256(equal(before, text_byte::cr), lf);
    const __m256i joined = _mm256_and_si256(markers, equal(before, text_byte::at_sign));
    irregular = _mm256_or_si256(_mm256_or_si256(stops, joined), _mm256_or_si256(lone_cr, lone_lf));
    return {mask(markers), mask(_mm256_or_si256(cr, lf)), mask(lf), 0};
  }
  __attribute__((target("avx2"))) static BlockBits bits(const char* from) {
    __m256i low_irregular;
    __m256i high_irregular;
    BlockBits bits = bits32(from, low_irregular);
    add_piece(bits, bits32(from + 32, high_irregular), 32);
    const __m256i irregular = _mm256_or_si256(low_irregular, high_irregular);
    bits.irregular = _mm256_testz_si256(irregular, irregular) != 0 ? 0 : 1;
    return bits;
  }
  // Writes 64 bytes at most. No branch: blocks that keep everything, some or
  // nothing come in no order.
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
