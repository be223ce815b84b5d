/*
 * Checks strip_line, which takes codes out of a line in place: a code is "@X" and up to two bytes
 * after it, whatever they are. Bytes that a removal joins can form a new code, so "@@X1FX" becomes
 * "@X" and then nothing. The line's bytes are taken from a StringSpace before each call, and the
 * count must match the line again afterwards.
 */
#include "translate/stripper.h"

#include <gtest/gtest.h>

#include <string>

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
    strings.take(line.size());
    strip_line(strings, line);
    EXPECT_EQ(line, c.result) << "input: " << c.input;
    EXPECT_EQ(strings.used(), line.size()) << "input: " << c.input;
  }
}

TEST(Stripper, RunsOutOfStringSpaceBeforeChangingTheLine) {
  // A 20-byte line with a code needs room for two copies of the 16 kept
  // bytes beside itself.
  const std::string input = "ABCDEFGH@X0FIJKLMNOP";
  // 51 bytes, one short of 20 + 2 * 16 = 52, so the call must throw with line and count untouched.
  StringSpace tight(20 + 31);
  std::string line = input;
  tight.take(line.size());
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
  enough.take(line.size());
  strip_line(enough, line);
  EXPECT_EQ(line, "ABCDEFGHIJKLMNOP");
}

}  // namespace
}  // namespace morvalin
