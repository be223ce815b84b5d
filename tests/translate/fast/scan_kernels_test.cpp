#include "translate/fast/scan_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "translate/fast/every_kernel.h"
#include "translate/fast/kernels.h"

namespace morvalin {
namespace {

using scan::ByteMasks;
using scan::Kernel;

// A block of 64 bytes drawn from some of the bytes the kernels look for (and
// two they do not): each of them with or without each other one, so that a
// kernel that looks for one only when it sees another is caught.
std::array<char, scan::width> random_block(std::mt19937& random) {
  static constexpr std::array<char, 8> alphabet = {'@',    'X',    '\x0D', '\x0A',
                                                   '\x00', '\x1A', 'a',    '\xC4'};
  std::array<char, alphabet.size()> drawn{};
  std::size_t kinds = 0;
  const unsigned chosen = random();
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    if (((chosen >> i) & 1U) != 0) {
      drawn[kinds++] = alphabet[i];
    }
  }
  if (kinds == 0) {
    drawn[kinds++] = 'a';
  }
  std::array<char, scan::width> bytes{};
  for (char& c : bytes) {
    c = drawn[random() % kinds];
  }
  return bytes;
}

TEST(ScanKernels, PortableMasksSetBitIForByteI) {
  // Bit i is the number 1 << i whatever the order of bytes in memory, so a
  // host of either order gives these numbers.
  std::string block(scan::width, 'a');
  block[0] = '@';
  block[1] = 'X';
  block[9] = '\x0D';
  block[10] = '\x0A';
  block[31] = '\x00';
  block[32] = '\x1A';
  block[63] = 'X';
  const ByteMasks masks = scan::Portable::masks(block.data());
  EXPECT_EQ(masks.at_sign, 0x1U);
  EXPECT_EQ(masks.capital_x, 0x8000000000000002U);
  EXPECT_EQ(masks.cr, 0x200U);
  EXPECT_EQ(masks.lf, 0x400U);
  EXPECT_EQ(masks.nul, 0x80000000U);
  EXPECT_EQ(masks.end_of_file_mark, 0x100000000U);

  char packed[scan::width];
  ASSERT_EQ(scan::Portable::pack(packed, block.data(), 0x8000000000000203U), 4U);
  EXPECT_EQ(std::string(packed, 4), "@X\x0DX");
}

// The masks and the packed bytes as the rules give them, byte by byte.
ByteMasks reference_masks(const std::array<char, scan::width>& bytes) {
  ByteMasks masks;
  for (std::size_t i = scan::width; i-- > 0;) {
    const char c = bytes[i];
    const auto shift_in = [](std::uint64_t& mask, bool set) { mask = (mask << 1) | (set ? 1 : 0); };
    shift_in(masks.cr, c == '\x0D');
    shift_in(masks.lf, c == '\x0A');
    shift_in(masks.nul, c == '\x00');
    shift_in(masks.end_of_file_mark, c == '\x1A');
    shift_in(masks.at_sign, c == '@');
    shift_in(masks.capital_x, c == 'X');
  }
  return masks;
}

std::string reference_pack(const std::array<char, scan::width>& bytes, std::uint64_t keep) {
  std::string kept;
  for (std::size_t i = 0; i < scan::width; ++i) {
    if (((keep >> i) & 1U) != 0) {
      kept += bytes[i];
    }
  }
  return kept;
}

// Every pattern of eight kept bytes, at each of the block's eight places
// (each entry of a packing table), on a block of distinct bytes.
template <typename Tested>
void expect_every_pattern_of_eight_packed() {
  std::array<char, scan::width> bytes{};
  for (std::size_t i = 0; i < scan::width; ++i) {
    bytes[i] = static_cast<char>('0' + i);
  }
  for (std::uint64_t eight = 0; eight < 256; ++eight) {
    for (unsigned place = 0; place < scan::width; place += 8) {
      // The other places keep everything, nothing, or the pattern too.
      const std::array<std::uint64_t, 3> others = {~std::uint64_t{0}, 0,
                                                   eight * 0x0101010101010101ULL};
      for (const std::uint64_t other : others) {
        const std::uint64_t keep = (other & ~(std::uint64_t{0xFF} << place)) | (eight << place);
        std::array<char, 2 * scan::width> packed{};
        packed.fill('#');
        const std::size_t count = Tested::pack(packed.data(), bytes.data(), keep);
        ASSERT_EQ(std::string(packed.data(), count), reference_pack(bytes, keep))
            << "keep " << std::hex << keep;
        ASSERT_EQ(std::string(packed.data() + scan::width, scan::width),
                  std::string(scan::width, '#'));
      }
    }
  }
}

// A kernel that tells a block after a paired one itself (PairedMasks) tells
// it as the masks do. Blocks of letters, "@" and "X" with CR LF pairs (some
// across either end), with a byte before and after them, and half of them
// with one byte changed to any byte the kernels look for.
template <typename Tested>
void expect_paired_as_the_masks_give() {
  if constexpr (requires { Tested::paired_masks(nullptr); }) {
    static constexpr std::array<char, 8> any = {'@',    'X',    '\x0D', '\x0A',
                                                '\x00', '\x1A', 'a',    '\xC4'};
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
      std::array<char, scan::width + 2> around{};  // the byte before, the block, the byte after
      for (char& c : around) {
        c = any[random() % 8 == 0 ? 0 : (random() % 2 == 0 ? 6 : 1)];
      }
      for (unsigned pairs = random() % 12; pairs-- > 0;) {
        const std::size_t at = random() % (around.size() - 1);
        if (around[at] != '\x0D' && around[at] != '\x0A' && around[at + 1] != '\x0D' &&
            around[at + 1] != '\x0A') {
          around[at] = '\x0D';
          around[at + 1] = '\x0A';
        }
      }
      if (round % 2 == 1) {
        around[1 + random() % scan::width] = any[random() % any.size()];
      }
      std::array<char, scan::width> bytes{};
      std::copy_n(around.begin() + 1, scan::width, bytes.begin());
      const ByteMasks m = reference_masks(bytes);
      const std::uint64_t markers =
          m.at_sign & ((m.capital_x >> 1) | (around[scan::width + 1] == 'X' ? 1ULL << 63 : 0));
      const std::uint64_t odd = m.nul | m.end_of_file_mark |
                                (m.lf ^ ((m.cr << 1) | (around[0] == '\x0D' ? 1 : 0))) |
                                ((m.cr ^ (m.lf >> 1)) & ~(1ULL << 63)) |
                                (markers & ((m.at_sign << 1) | (around[0] == '@' ? 1 : 0)));
      const scan::PairedMasks paired = Tested::paired_masks(around.data() + 1);
      ASSERT_EQ(paired.odd, odd != 0) << "round " << round;
      if (!paired.odd) {
        ASSERT_EQ(paired.cr, m.cr) << "round " << round;
        ASSERT_EQ(paired.markers, markers) << "round " << round;
      }
    }
  }
}

template <typename Tested>
void expect_as_the_rules_give() {
  expect_every_pattern_of_eight_packed<Tested>();
  expect_paired_as_the_masks_give<Tested>();
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    const auto bytes = random_block(random);
    // The mask of "X" may be left out of a block without "@".
    ByteMasks masks = Tested::masks(bytes.data());
    const ByteMasks wanted = reference_masks(bytes);
    if (wanted.at_sign == 0 && masks.capital_x == 0) {
      masks.capital_x = wanted.capital_x;
    }
    ASSERT_EQ(masks, wanted) << "round " << round;

    // Every byte kept, none, about half, and a few.
    const std::uint64_t half = (std::uint64_t{random()} << 32) | random();
    const std::uint64_t few = half & ((std::uint64_t{random()} << 32) | random());
    const std::array<std::uint64_t, 4> keeps = {~std::uint64_t{0}, 0, half, few};
    const std::uint64_t keep = keeps[round % keeps.size()];
    // Bytes past the 64 a pack may write stay untouched.
    std::array<char, 2 * scan::width> packed{};
    packed.fill('#');
    const std::size_t count = Tested::pack(packed.data(), bytes.data(), keep);
    ASSERT_EQ(std::string(packed.data(), count), reference_pack(bytes, keep)) << "round " << round;
    ASSERT_EQ(std::string(packed.data() + scan::width, scan::width), std::string(scan::width, '#'));
  }
}

// NEON on ARM: always there on 64-bit ARM, asked of the processor on 32-bit
// ARM, and then the fastest kernel.
TEST(ScanKernels, NeonIsChosenWhereverItRuns) {
#if defined(MORVALIN_NEON_KERNEL)
#if defined(MORVALIN_NEON_ASSUMED)
  EXPECT_TRUE(scan::can_run(Kernel::neon));
#endif
  if (!scan::can_run(Kernel::neon)) {
    GTEST_SKIP() << testing::not_run_because(Kernel::neon);
  }
  EXPECT_EQ(scan::best_kernel(), Kernel::neon);
#else
  EXPECT_FALSE(scan::can_run(Kernel::neon));
#endif
}

class EveryKernel : public ::testing::TestWithParam<Kernel> {};

TEST_P(EveryKernel, GivesTheMasksAndPackedBytesOfTheRules) {
  const Kernel kernel = GetParam();
  if (const std::string why = testing::not_run_because(kernel); !why.empty()) {
    GTEST_SKIP() << why;
  }
  scan::with_kernel(kernel, []<typename Tested>() { expect_as_the_rules_give<Tested>(); });
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernel, ::testing::ValuesIn(testing::every_kernel),
                         [](const auto& info) { return testing::kernel_name(info.param); });

}  // namespace
}  // namespace morvalin
