#include "translate/strip/stripper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/reference.h"

namespace morvalin {
namespace {

TEST(Stripper, RemovesEveryCode) {
  const struct {
    std::string input;
    std::string result;
  } cases[] = {
      {"", ""},
      {"HELLO", "HELLO"},
      {"@X0FHELLO", "HELLO"},
      {"HELLO@X0F", "HELLO"},
      {"HELLO@X0", "HELLO"},
      {"HELLO@X", "HELLO"},
      {"@X", ""},
      {"@X1F", ""},
      {"A@X0FB@X1FC", "ABC"},
      {"@X1F@X0E", ""},
      {"@X@X41", "41"},
      {"@@X1FX", ""},
      {"X@X1F@", "X@"},
      {"@x1F", "@x1F"},
      {"@ X1F", "@ X1F"},
      {"@X1G", ""},
      {"@@@X00XX..", "@."},
      {"\x80@X\x1a\xff\xfe", "\x80\xfe"},
  };
  for (const auto& c : cases) {
    StringSpace strings;
    std::string line = c.input;
    strings.charge(line.size());
    strip_line(strings, line);
    EXPECT_EQ(line, c.result) << "input: " << c.input;
    EXPECT_EQ(strings.used(), line.size()) << "input: " << c.input;
  }
}

TEST(Stripper, RunsOutOfStringSpaceBeforeChangingTheLine) {
  // A 20-byte line with a code needs room for two copies of the 16 kept
  // bytes beside itself.
  const std::string input = "ABCDEFGH@X0FIJKLMNOP";
  StringSpace tight(20 + 31);
  std::string line = input;
  tight.charge(line.size());
  try {
    strip_line(tight, line);
    FAIL() << "expected failure 14";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), fail::out_of_string_space);
  }
  EXPECT_EQ(line, input);
  EXPECT_EQ(tight.used(), input.size());

  StringSpace enough(20 + 32);
  line = input;
  enough.charge(line.size());
  strip_line(enough, line);
  EXPECT_EQ(line, "ABCDEFGHIJKLMNOP");
}

// Lines rich in markers that only come into being when a code is removed:
// random text over a small alphabet, runs of "@" before runs of "X", codes
// pushed into the middle of other codes, and longer lines of text with codes
// or with shapes of joined and nested markers.
std::vector<std::string> generated_lines() {
  std::mt19937 random(20240611);
  const auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string alphabet = "@@@@XXXXx0F ";
  std::vector<std::string> lines;
  for (int i = 0; i < 6000; ++i) {
    std::string line;
    for (std::size_t n = below(40); n > 0; --n) {
      line += alphabet[below(alphabet.size())];
    }
    lines.push_back(line);
  }
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    for (std::size_t runs = 1 + below(4); runs > 0; --runs) {
      line.append(below(8), '@');
      line.append(below(20), 'X');
      line.append(below(3), 'a');
    }
    lines.push_back(line);
  }
  for (int i = 0; i < 6000; ++i) {
    std::string line = "text";
    for (std::size_t codes = 1 + below(10); codes > 0; --codes) {
      std::string code = "@X";
      code += alphabet[below(alphabet.size())];
      code += alphabet[below(alphabet.size())];
      line.insert(below(line.size() + 1), code);
    }
    lines.push_back(line);
  }
  // Longer lines of ordinary text with codes and a few loose "@" and "X".
  for (int i = 0; i < 4000; ++i) {
    std::string line;
    const std::size_t length = 16 + below(200);
    while (line.size() < length) {
      const std::size_t pick = below(100);
      if (pick < 8) {
        line += "@X";
        line += alphabet[below(alphabet.size())];
        line += alphabet[below(alphabet.size())];
      } else if (pick < 10) {
        line += '@';
      } else if (pick < 12) {
        line += 'X';
      } else {
        line += static_cast<char>('a' + below(26));
      }
    }
    lines.push_back(line);
  }
  // Long lines of plain text holding a few shapes that join or nest markers,
  // so that they meet the sixteen-byte blocks at every offset.
  const std::vector<std::string> shapes = {"@X1F", "@@X1FX", "@X@X41",    "@@X1F@X2EXX",
                                           "@X",   "X@X1F@", "@@@X00XX.."};
  for (int i = 0; i < 4000; ++i) {
    std::string line;
    for (std::size_t n = 16 + below(120); n > 0; --n) {
      line += static_cast<char>('a' + below(26));
    }
    for (std::size_t n = 1 + below(3); n > 0; --n) {
      line.insert(below(line.size() + 1), shapes[below(shapes.size())]);
    }
    lines.push_back(line);
  }
  return lines;
}

// The failure raised, the line and the bytes in use after stripping a line
// with `capacity` bytes of string space, `charged` of them in use.
using Stripped = std::tuple<std::optional<std::uint16_t>, std::string, std::size_t>;

template <typename Strip>
Stripped stripped(Strip strip, const std::string& input, std::size_t capacity,
                  std::size_t charged) {
  StringSpace strings(capacity);
  strings.charge(charged);
  std::string line = input;
  std::optional<std::uint16_t> failure;
  try {
    strip(strings, line);
  } catch (const Failure& raised) {
    failure = raised.number();
  }
  return {failure, line, strings.used()};
}

// strip_copy in the shape of strip_line: the line is copied out of a buffer
// whose bytes after it (markers, to catch any that are taken in) may be read
// up to `readable` bytes on, and replaced only when the copy succeeds.
template <std::size_t readable>
void strip_copied(StringSpace& strings, std::string& line) {
  std::string source = line + std::string(readable, '@');
  for (std::size_t i = line.size() + 1; i < source.size(); i += 2) {
    source[i] = 'X';
  }
  std::vector<char> to(line.size() + copy_slack);
  const std::size_t kept = strip_copy(strings, source.data(), line.size(),
                                      source.data() + line.size() + readable, to.data());
  line.assign(to.data(), kept);
}

const auto strip_copy_tight = strip_copied<0>;
const auto strip_copy_loose = strip_copied<40>;

TEST(Stripper, GivesWhatTheSearchFromTheStartGives) {
  int joined = 0;
  for (const std::string& input : generated_lines()) {
    SCOPED_TRACE(input);
    const Stripped expected =
        stripped(reference::strip_line, input, StringSpace::host_capacity, input.size());
    EXPECT_EQ(stripped(strip_line, input, StringSpace::host_capacity, input.size()), expected);
    EXPECT_EQ(stripped(strip_copy_tight, input, StringSpace::host_capacity, input.size()),
              expected);
    EXPECT_EQ(stripped(strip_copy_loose, input, StringSpace::host_capacity, input.size()),
              expected);
    // Removing only the codes of the input, without searching again, leaves a
    // marker behind when a removal joined a new one.
    std::string once = input;
    for (std::size_t at = once.find("@X"); at != std::string::npos; at = once.find("@X", at)) {
      once.erase(at, 4);
    }
    joined += once.find("@X") != std::string::npos ? 1 : 0;
  }
  EXPECT_GT(joined, 4000);

  // Lines of the longest length, where every removal joins the next marker.
  std::string cascade = std::string(8191, '@') + std::string(3 * 8191, 'X') + "XX";
  std::string codes;
  while (codes.size() + 4 <= 32766) {
    codes += "@X@" + std::string(1, static_cast<char>('0' + codes.size() % 10));
  }
  for (const std::string& input : {cascade, codes}) {
    const Stripped expected =
        stripped(reference::strip_line, input, StringSpace::host_capacity, input.size());
    EXPECT_EQ(stripped(strip_line, input, StringSpace::host_capacity, input.size()), expected);
    EXPECT_EQ(stripped(strip_copy_loose, input, StringSpace::host_capacity, input.size()),
              expected);
  }
}

// Failure 14 comes exactly where the search from the start would raise it,
// whatever else is in use, even when the line itself was never charged.
TEST(Stripper, RunsOutOfStringSpaceWhereTheSearchFromTheStartDoes) {
  const std::vector<std::string> lines = generated_lines();
  int failed = 0;
  for (std::size_t i = 0; i < lines.size(); i += 15) {
    const std::string& input = lines[i];
    SCOPED_TRACE(input);
    for (const std::size_t charged : {input.size(), input.size() + 5, std::size_t{0}}) {
      for (std::size_t capacity = charged; capacity <= charged + 3 * input.size() + 2; ++capacity) {
        const Stripped expected = stripped(reference::strip_line, input, capacity, charged);
        ASSERT_EQ(stripped(strip_line, input, capacity, charged), expected)
            << "capacity " << capacity << ", charged " << charged;
        ASSERT_EQ(stripped(strip_copy_tight, input, capacity, charged), expected)
            << "copied, capacity " << capacity << ", charged " << charged;
        failed += std::get<0>(expected) ? 1 : 0;
      }
    }
  }
  EXPECT_GT(failed, 10000);
}

}  // namespace
}  // namespace morvalin
