#pragma once

// Finding the first of a few given bytes in a run of text, sixteen bytes at a
// time where the processor offers it and the build does not fix the portable
// kernel (platform/scan_kernel.h). Used on every byte of the input.

#include <cstddef>

#include "platform/scan_kernel.h"

#if defined(MORVALIN_SCAN16)
#include <emmintrin.h>
#endif

namespace morvalin::scan {

namespace detail {

// The first byte in [begin, end) that `is_wanted` takes, or end; `wanted_of`
// gives the bit mask of the wanted bytes among the sixteen at a place. The
// bytes from floor up to begin may be read too (floor <= begin), which lets
// the last few bytes of a long buffer go in one load.
template <typename BlockTest, typename ByteTest>
inline const char* find_first(const char* floor, const char* begin, const char* end,
                              BlockTest wanted_of, ByteTest is_wanted) {
  const char* p = begin;
#if defined(MORVALIN_SCAN16)
  for (; end - p >= 16; p += 16) {
    if (const unsigned mask = wanted_of(p); mask != 0) {
      return p + __builtin_ctz(mask);
    }
  }
  if (p == end) {
    return end;
  }
  if (end - floor >= 16) {
    // The sixteen bytes that end at `end`; those before p do not count.
    const unsigned mask = wanted_of(end - 16) >> (16 - (end - p));
    return mask != 0 ? p + __builtin_ctz(mask) : end;
  }
#else
  (void)floor;
  (void)wanted_of;
#endif
  for (; p < end; ++p) {
    if (is_wanted(*p)) {
      return p;
    }
  }
  return end;
}

}  // namespace detail

// The first byte in [begin, end) that is one of Stops, or end; floor as for
// detail::find_first.
template <char... Stops>
inline const char* find_first_of(const char* floor, const char* begin, const char* end) {
  return detail::find_first(
      floor, begin, end,
      [](const char* at) {
#if defined(MORVALIN_SCAN16)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i hit = (_mm_cmpeq_epi8(v, _mm_set1_epi8(Stops)) | ...);
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
#else
        (void)at;
        return 0U;
#endif
      },
      [](char c) { return ((c == Stops) || ...); });
}

// The first byte in [begin, end) whose value is at most Limit (as an
// unsigned byte), or end; floor as for detail::find_first.
template <unsigned char Limit>
inline const char* find_first_at_most(const char* floor, const char* begin, const char* end) {
  return detail::find_first(
      floor, begin, end,
      [](const char* at) {
#if defined(MORVALIN_SCAN16)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i limit = _mm_set1_epi8(static_cast<char>(Limit));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, limit), v)));
#else
        (void)at;
        return 0U;
#endif
      },
      [](char c) { return static_cast<unsigned char>(c) <= Limit; });
}

}  // namespace morvalin::scan
