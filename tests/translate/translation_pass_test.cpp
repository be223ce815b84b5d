#include "translate/translation_pass.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "runtime/failure.h"
#include "translate/fast/pass_runs.h"
#include "translate/strip/stripper.h"

namespace morvalin {
namespace {

using testing::MemoryPlatform;
using testing::PassEnding;
using testing::PassSetup;
using testing::run_by_lines;
using testing::run_pass;

// Lines of every kind the pass meets: short ones with codes and joined
// markers, lines around 255 bytes, lines longer than a block, and line ends
// and bytes that break the one-step reading: a lone CR, a lone LF, NUL, a
// CR LF split by the end of a block, and 0x1A near the end.
std::string generated_input(unsigned seed) {
  std::mt19937 random(seed);
  const auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string pieces[] = {"@X1F", "@@X0EX", "@X", "@", "X", "@X@X41", "ab", "  ", "\x80\xfe"};
  std::string input;
  while (input.size() < 6000) {
    std::size_t length = below(90);
    switch (below(12)) {
      case 0:
        length = 250 + below(10);
        break;
      case 1:
        length = 500 + below(600);
        break;
      default:
        break;
    }
    std::string line;
    while (line.size() < length) {
      line += below(3) == 0 ? pieces[below(std::size(pieces))]
                            : std::string(1 + below(8), static_cast<char>('a' + below(26)));
    }
    input += line;
    switch (below(40)) {
      case 0:
        input += "\r";
        break;
      case 1:
        input += "\n";
        break;
      case 2:
        input += std::string(1, '\0');
        break;
      default:
        input += "\r\n";
    }
  }
  return input + (below(2) == 0 ? "end\x1A"
                                  "after\r\n"
                                : "end\r");
}

TEST(TranslationPass, InLargeBlocksDoesWhatReadingStrippingAndWritingLineByLineDoes) {
  int failed = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const std::string input = generated_input(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Blocks of 1 MiB, and of 97 bytes, which end anywhere in a line.
    PassSetup large;
    PassSetup small;
    small.options.settings.read_size = 97;
    const PassEnding whole = run_by_lines(input, large);
    ASSERT_FALSE(whole.failure.has_value());
    EXPECT_EQ(run_pass(input, large), whole);
    EXPECT_EQ(run_pass(input, small), whole);

    // Budgets that run out somewhere along the file.
    for (std::size_t capacity = 200; capacity < 3000; capacity += 97) {
      for (PassSetup setup : {large, small}) {
        setup.capacity = capacity;
        const PassEnding expected = run_by_lines(input, setup);
        ASSERT_EQ(run_pass(input, setup), expected) << "capacity " << capacity;
        failed += expected.failure ? 1 : 0;
      }
    }
    // Reads that fail from a place in the file on, a full disk, and writes
    // that fail from a place in the output on.
    for (std::size_t k = 1; k <= 14; k += 3) {
      for (PassSetup setup : {large, small}) {
        setup.inject = [k](MemoryPlatform& p) {
          p.fail_reads_from(k * 347, Outcome::drive_not_ready);
        };
        const PassEnding expected = run_by_lines(input, setup);
        ASSERT_EQ(run_pass(input, setup), expected) << "k " << k;
        failed += expected.failure ? 1 : 0;

        setup.inject = [k](MemoryPlatform& p) { p.fill_disk_after(k * 347); };
        const PassEnding full = run_by_lines(input, setup);
        ASSERT_EQ(testing::after_failed_write(run_pass(input, setup)),
                  testing::after_failed_write(full))
            << "k " << k;
        failed += full.failure ? 1 : 0;

        // A write that fails loses its block, which is larger in large
        // blocks: the output is a prefix of the other.
        setup.inject = [k](MemoryPlatform& p) {
          p.fail_writes_from(k * 347, Outcome::write_fault);
        };
        PassEnding lost = run_by_lines(input, setup);
        PassEnding ending = run_pass(input, setup);
        ASSERT_TRUE(lost.output.starts_with(ending.output)) << "k " << k;
        ending.output = lost.output;
        ASSERT_EQ(testing::after_failed_write(ending), testing::after_failed_write(lost))
            << "k " << k;
        failed += lost.failure ? 1 : 0;
      }
    }
  }
  EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace morvalin
