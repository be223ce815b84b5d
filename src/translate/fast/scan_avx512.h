#pragma once

// The scan kernel for processors with AVX-512 and its byte compression
// (VBMI2): one load of the 64 bytes of a block, one compare for each kind of
// byte, each giving its 64 bits at once, and the kept bytes packed to the
// front by one compress. It gives the same bits and the same packed bytes as
// the other kernels (scan_kernels.h).

#include <bit>
#include <cstddef>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/scan_kernels.h"

#if defined(MORVALIN_X86_KERNELS)

// The processor features the kernel, and the code it is inlined into, are
// compiled for; can_run checks each of them.
#define MORVALIN_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi")))

namespace morvalin::scan {

struct Avx512 {
  MORVALIN_AVX512_TARGET static __m512i load(const char* from) { return _mm512_loadu_si512(from); }
  MORVALIN_AVX512_TARGET static std::uint64_t equal(__m512i bytes, char c) {
    return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c)));
  }
  // The bits of the bytes after each byte (`next`) or before it (`previous`),
  // with the byte after the block or before it at the far end.
  static std::uint64_t next(std::uint64_t bits, bool after) {
    return (bits >> 1) | (std::uint64_t{after} << (block - 1));
  }
  static std::uint64_t previous(std::uint64_t bits, bool before) {
    return (bits << 1) | std::uint64_t{before};
  }
  MORVALIN_AVX512_TARGET static BlockBits bits(const char* from) {
    const __m512i bytes = load(from);
    const char before = from[-1];
    const char after = from[block];
    const std::uint64_t cr = equal(bytes, text_byte::cr);
    const std::uint64_t lf = equal(bytes, text_byte::lf);
    const std::uint64_t at = equal(bytes, text_byte::at_sign);
    const std::uint64_t markers =
        at & next(equal(bytes, text_byte::capital_x), after == text_byte::capital_x);
    const std::uint64_t stops =
        equal(bytes, text_byte::nul) | equal(bytes, text_byte::end_of_file_mark);
    const std::uint64_t lone_cr = cr & ~next(lf, after == text_byte::lf);
    const std::uint64_t lone_lf = lf & ~previous(cr, before == text_byte::cr);
    const std::uint64_t joined = markers & previous(at, before == text_byte::at_sign);
    return {markers, cr | lf, lf, stops | lone_cr | lone_lf | joined};
  }
  // Writes 64 bytes: the compressed bytes are stored whole, which is quicker
  // than storing only the kept ones.
  MORVALIN_AVX512_TARGET static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    const __m512i kept = _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), load(from));
    _mm512_storeu_si512(to, kept);
    return static_cast<std::size_t>(std::popcount(keep));
  }
};

}  // namespace morvalin::scan

#endif  // MORVALIN_X86_KERNELS
