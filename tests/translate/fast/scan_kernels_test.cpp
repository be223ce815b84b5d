#include "translate/fast/scan_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "translate/fast/kernels.h"
#include "translate/fast/scan_avx512.h"

namespace morvalin {
namespace {

using scan::BlockBits;

// A block of 64 bytes with the byte before and after it, drawn mostly from
// the bytes the kernels look for.
std::array<char, scan::block + 2> random_block(std::mt19937& random) {
  static constexpr char alphabet[] = {'@', 'X', '\x0D', '\x0A', '\x00', '\x1A', 'a', 'x'};
  std::array<char, scan::block + 2> bytes{};
  const unsigned kinds = 2 + random() % 7;
  for (char& c : bytes) {
    c = alphabet[random() % kinds];
  }
  return bytes;
}

template <typename Kernel>
void expect_same_as_portable(const char* name) {
  std::mt19937 random(7);
  int irregular = 0;
  for (int round = 0; round < 20000; ++round) {
    const auto bytes = random_block(random);
    const char* const block = bytes.data() + 1;
    const BlockBits expected = scan::Portable::bits(block);
    const BlockBits bits = Kernel::bits(block);
    ASSERT_EQ(bits.markers, expected.markers) << name << ", round " << round;
    ASSERT_EQ(bits.ends, expected.ends) << name << ", round " << round;
    ASSERT_EQ(bits.lf, expected.lf) << name << ", round " << round;
    ASSERT_EQ(bits.irregular != 0, expected.irregular != 0) << name << ", round " << round;
    irregular += expected.irregular != 0 ? 1 : 0;

    // Every byte kept, none, about half, and a few.
    const std::uint64_t half = (std::uint64_t{random()} << 32) | random();
    const std::uint64_t few = half & ((std::uint64_t{random()} << 32) | random());
    const std::array<std::uint64_t, 4> keeps = {~std::uint64_t{0}, 0, half, few};
    const std::uint64_t keep = keeps[round % keeps.size()];
    std::array<char, 2 * scan::block> packed{};
    std::array<char, 2 * scan::block> wanted{};
    const std::size_t count = Kernel::pack(packed.data(), block, keep);
    ASSERT_EQ(count, scan::Portable::pack(wanted.data(), block, keep)) << name;
    ASSERT_EQ(std::string(packed.data(), count), std::string(wanted.data(), count)) << name;
  }
  EXPECT_GT(irregular, 1000);
}

TEST(ScanKernels, PortableKernelFollowsTheRulesByteByByte) {
  // With the byte before the block and the one after it.
  const std::string line = "-a@Xb\x0D\x0A@@X\x0A\x0D" + std::string(54, 'a');
  const BlockBits bits = scan::Portable::bits(line.data() + 1);
  EXPECT_EQ(bits.markers, (1U << 1) | (1U << 7));
  EXPECT_EQ(bits.ends, (1U << 4) | (1U << 5) | (1U << 9) | (1U << 10));
  EXPECT_EQ(bits.lf, (1U << 5) | (1U << 9));
  EXPECT_NE(bits.irregular, 0U);  // the marker after "@", the lone LF and CR
  char packed[2 * scan::block];
  ASSERT_EQ(scan::Portable::pack(packed, line.data() + 1, 0b1001), 2U);
  EXPECT_EQ(std::string(packed, 2), "ab");
}

#if defined(MORVALIN_X86_KERNELS)
TEST(ScanKernels, Sse2GivesThePortableKernelsBitsAndPackedBytes) {
  expect_same_as_portable<scan::Sse2>("SSE2");
}

TEST(ScanKernels, Avx2GivesThePortableKernelsBitsAndPackedBytes) {
  if (const std::string why = testing::not_run_because(scan::Kernel::avx2); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expect_same_as_portable<scan::Avx2>("AVX2");
}

TEST(ScanKernels, Avx512GivesThePortableKernelsBitsAndPackedBytes) {
  if (const std::string why = testing::not_run_because(scan::Kernel::avx512); !why.empty()) {
    GTEST_SKIP() << why;
  }
  expect_same_as_portable<scan::Avx512>("AVX-512");
}
#endif

}  // namespace
}  // namespace morvalin
