/*
 * Feeds normalise_command_tail a table of raw command lines and compares each result exactly,
 * naming the failing row.
 */
#include "driver/command_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace morvalin {
namespace {

struct TailCase {
  const char* what;
  std::string command_line;
  std::string tail;
};

TEST(CommandTail, NormalisesAsTheCommandLineRulesSay) {
  // The row ended by NUL passes its length, 7, because a string built from the bare literal would
  // stop at the NUL and leave nothing after it to cut off.
  const TailCase cases[] = {
      {"nothing at all", "", ""},
      {"blanks only", "     ", ""},
      {"a lone tab is not empty", "\t", "\t"},
      {"leading blanks dropped, trailing kept", "   bulletin.txt  ", "BULLETIN.TXT  "},
      {"a to z raised", "abcxyz{}`@", "ABCXYZ{}`@"},
      {"bytes 128 to 255 unchanged", "caf\xe9 \x80\xff", "CAF\xe9 \x80\xff"},
      {"two words stay one text", "a.txt b.txt", "A.TXT B.TXT"},
      {"ended by CR", "one\rtwo", "ONE"},
      {"ended by NUL", std::string("one\0two", 7), "ONE"},
      {"blanks before a CR only", "   \rx", ""},
      {"a tab after blanks starts the text", "  \tx ", "\tX "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalise_command_tail(c.command_line), c.tail) << c.what;
  }
}

}  // namespace
}  // namespace morvalin
