#include "translate/translation_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/memory_platform.h"
#include "runtime/failure.h"
#include "translate/stripper.h"

namespace morvalin {
namespace {

using testing::MemoryPlatform;

// What a run leaves behind: its failure, the output file, every platform call
// (operation, size, outcome, count) and the string space in use.
struct Outcomes {
  std::optional<std::uint16_t> failure;
  std::string output;
  std::vector<std::tuple<std::string, std::size_t, Outcome, std::size_t>> calls;
  std::size_t used = 0;
  bool operator==(const Outcomes&) const = default;
};

// The pass as one line at a time: the end test, the read, the stripping and
// the write of each line in turn.
void line_by_line(Channels& channels, StringSpace& strings, Console& console) {
  channels.open_for_reading("IN.TXT", input_channel);
  channels.open_for_writing("IN.NEW", output_channel, WriteOpen::new_only);
  std::string line;
  while (!channels.at_end(input_channel)) {
    channels.read_line(input_channel, line);
    strip_line(strings, line);
    channels.write_line(output_channel, line);
  }
  strings.give_back(line.size());
  channels.close({input_channel});
  channels.close({output_channel});
  console.print_line("Translation sucessful.");
}

Outcomes run(const std::string& input, std::size_t capacity,
             const std::function<void(MemoryPlatform&)>& inject, bool by_lines) {
  MemoryPlatform platform;
  platform.set_current_directory('C', "WORK");
  platform.add_file("C:\\WORK\\IN.TXT", input);
  inject(platform);
  StringSpace strings(capacity);
  Channels channels(platform, strings);
  Console console(platform);
  Outcomes outcomes;
  try {
    if (by_lines) {
      line_by_line(channels, strings, console);
    } else {
      run_translation_pass(channels, strings, console, PassNames{"IN.TXT", "IN.NEW"});
    }
  } catch (const Failure& raised) {
    outcomes.failure = raised.number();
  }
  outcomes.used = strings.used();
  try {
    channels.close_all();
  } catch (const Failure&) {
    outcomes.failure = outcomes.failure.value_or(0) + 1000;
  }
  outcomes.output = platform.file("C:\\WORK\\IN.NEW").value_or("<none>");
  for (const auto& call : platform.calls()) {
    outcomes.calls.emplace_back(call.op, call.size, call.outcome, call.count);
  }
  return outcomes;
}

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

TEST(TranslationPass, DoesWhatReadingStrippingAndWritingLineByLineDoes) {
  const auto none = [](MemoryPlatform&) {};
  int failed = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const std::string input = generated_input(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Outcomes whole = run(input, StringSpace::host_capacity, none, true);
    ASSERT_FALSE(whole.failure.has_value());
    EXPECT_EQ(run(input, StringSpace::host_capacity, none, false), whole);

    // Budgets that run out somewhere along the file.
    for (std::size_t capacity = 200; capacity < 3000; capacity += 97) {
      const Outcomes expected = run(input, capacity, none, true);
      ASSERT_EQ(run(input, capacity, none, false), expected) << "capacity " << capacity;
      failed += expected.failure ? 1 : 0;
    }
    // Failed reads and writes, short writes and a full disk.
    for (std::size_t k = 1; k <= 14; k += 3) {
      const std::vector<std::function<void(MemoryPlatform&)>> injections = {
          [k](MemoryPlatform& p) { p.fail_op("read", k, Outcome::drive_not_ready); },
          [k](MemoryPlatform& p) { p.fail_op("write", k, Outcome::write_fault); },
          [k](MemoryPlatform& p) { p.fill_disk_after(k * 347); },
      };
      for (const auto& inject : injections) {
        const Outcomes expected = run(input, StringSpace::host_capacity, inject, true);
        ASSERT_EQ(run(input, StringSpace::host_capacity, inject, false), expected) << "k " << k;
        failed += expected.failure ? 1 : 0;
      }
    }
  }
  EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace morvalin
