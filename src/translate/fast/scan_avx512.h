#pragma once

// The scan kernel for processors with AVX-512 and its byte compression
// (VBMI2): one load of the 64 bytes of a block, one compare for each kind of
// byte, each giving its 64 bits at once, and the kept bytes packed to the
// front by one compress. It gives the same masks and the same packed bytes
// as the other kernels (scan_kernels.h).

#include <bit>
#include <cstddef>
#include <cstdint>

#include "runtime/text_bytes.h"
#include "translate/fast/scan_kernels.h"

#if defined(MORVALIN_X86_KERNELS)

// The processor features the kernel, and the code it is inlined into, are
// compiled for; can_run checks each of them. AVX-512VL, which every
// processor with VBMI2 has, is among them: without it clang 14 finds no
// instruction for some compares of 64-bit lanes in the shared arithmetic.
#define MORVALIN_AVX512_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi")))

namespace morvalin::scan {

struct Avx512 {
  MORVALIN_AVX512_TARGET static __m512i load(const char* from) { return _mm512_loadu_si512(from); }
  // Bit i of the result: byte i of the sixty-four equals c.
  MORVALIN_AVX512_TARGET static std::uint64_t equal(__m512i bytes, char c) {
    return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c)));
  }
  // All six masks, without a branch: a compare costs less here than the
  // test that would leave out the rare ones (NUL, 0x1A, "@") in a block
  // without them, as the AVX2 kernel does.
  MORVALIN_AVX512_TARGET static ByteMasks masks(const char* from) {
    const __m512i bytes = load(from);
    return {
        .cr = equal(bytes, text_byte::cr),
        .lf = equal(bytes, text_byte::lf),
        .nul = equal(bytes, text_byte::nul),
        .end_of_file_mark = equal(bytes, text_byte::end_of_file_mark),
        .at_sign = equal(bytes, text_byte::at_sign),
        .capital_x = equal(bytes, text_byte::capital_x),
    };
  }
  // Reads from[-1] to from[64]: the bytes before and after each byte in
  // two more loads, every test on whole masks.
  MORVALIN_AVX512_TARGET static PairedMasks paired_masks(const char* from) {
    const __m512i bytes = load(from);
    const __m512i before = load(from - 1);
    const __m512i after = load(from + 1);
    const std::uint64_t cr = equal(bytes, text_byte::cr);
    const std::uint64_t markers =
        equal(bytes, text_byte::at_sign) & equal(after, text_byte::capital_x);
    const std::uint64_t odd = (equal(bytes, text_byte::lf) ^ equal(before, text_byte::cr)) |
                              equal(bytes, text_byte::nul) |
                              equal(bytes, text_byte::end_of_file_mark) |
                              (markers & equal(before, text_byte::at_sign));
    return {cr, markers, odd != 0};
  }
  // Writes all 64 bytes of `to`: the compressed bytes are stored whole,
  // which is quicker than storing only the kept ones.
  MORVALIN_AVX512_TARGET static std::size_t pack(char* to, const char* from, std::uint64_t keep) {
    const __m512i kept = _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), load(from));
    _mm512_storeu_si512(to, kept);
    return static_cast<std::size_t>(std::popcount(keep));
  }
  template <typename Step, typename... Args>
  MORVALIN_AVX512_TARGET static auto run(Args... args) {
    return Step::template with<Avx512>(args...);
  }
};

}  // namespace morvalin::scan

#endif  // MORVALIN_X86_KERNELS
