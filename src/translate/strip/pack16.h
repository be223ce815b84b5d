#pragma once

// Packing the kept bytes of sixteen to the front, with one byte shuffle of
// SSSE3 (the processor is asked at run time). The SSE2 and AVX2 kernels pack
// their blocks with it, and the stripper its lines. Bit i of a keep mask stands
// for byte i of the sixteen.

#include <cstddef>
#include <cstdint>

#include "platform/scan_kernel.h"
#include "translate/strip/pack_table.h"

#if defined(MORVALIN_X86_KERNELS)
#include <immintrin.h>

namespace morvalin::scan {

// Sixteen bytes with the kept ones of each half (bits of `low` and `high`)
// at the front of that half, by one byte shuffle.
__attribute__((target("ssse3"))) inline __m128i shuffled16(__m128i bytes16, std::size_t low,
                                                           std::size_t high) {
  // The upper eight loaded straight into the upper half: no unpack.
  const __m128d low_order =
      _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_table.shuffle[low])));
  const __m128i order = _mm_castpd_si128(
      _mm_loadh_pd(low_order, reinterpret_cast<const double*>(&pack_table.shuffle_high[high])));
  return _mm_shuffle_epi8(bytes16, order);
}

__attribute__((target("ssse3"))) inline __m128i shuffled16(__m128i bytes16, unsigned keep) {
  return shuffled16(bytes16, keep & 0xFFU, keep >> 8);
}

// The kept bytes of sixteen, in order, to `to`, the bits of its halves
// `low` and `high`; writes 16 bytes at most.
__attribute__((target("ssse3"))) inline std::size_t pack16(char* to, __m128i bytes16,
                                                           std::size_t low, std::size_t high) {
  const __m128i together = shuffled16(bytes16, low, high);
  const std::size_t low_count = pack_table.count[low];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), together);
  _mm_storeh_pi(reinterpret_cast<__m64*>(to + low_count), _mm_castsi128_ps(together));
  return low_count + pack_table.count[high];
}

// The kept bytes of sixteen, in order, to `to`; writes 16 bytes at most.
__attribute__((target("ssse3"))) inline std::size_t pack16(char* to, __m128i bytes16,
                                                           unsigned keep) {
  return pack16(to, bytes16, keep & 0xFFU, keep >> 8);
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
  constexpr int sse_bytes = 16;
  // The two halves of the packed bytes: `low` of them at 0, the rest at 8.
  const __m128i halves = shuffled16(last16, keep);
  const int low = pack_table.count[keep & 0xFFU];
  const __m128i positions = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // Byte j of the store takes kept byte j - (16 - count), which lies in the
  // second half from `low` on; below 0, it keeps the byte already there.
  const __m128i nth = _mm_sub_epi8(positions, _mm_set1_epi8(static_cast<char>(sse_bytes - count)));
  const __m128i from = _mm_add_epi8(
      nth, _mm_and_si128(_mm_cmpgt_epi8(nth, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_set1_epi8(static_cast<char>(8 - low))));
  char* const to = text + kept + count - sse_bytes;
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
  const __m128i earlier = _mm_cmplt_epi8(nth, _mm_setzero_si128());
  const __m128i merged =
      _mm_or_si128(_mm_and_si128(earlier, before), _mm_shuffle_epi8(halves, from));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), merged);
  return kept + count;
}

}  // namespace morvalin::scan

#endif  // MORVALIN_X86_KERNELS
