// The terminal's control sequences as bytes, and the reading of its cursor
// report, without a terminal.

#include "platform/posix/control_sequences.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvalin::posix {
namespace {

TEST(ControlSequences, BytesOfEachSequence) {
  const struct {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"cursor to a cell", sequence::cursor_to({12, 80}), "\x1b[12;80H"},
      {"start of the screen", sequence::start_screen(24), "\x1b[1;24r\x1b[0;37;40m"},
      {"end of the screen", sequence::end_screen({24, 1}), "\x1b[r\x1b[0m\x1b[24;1H"},
      {"screen released where the cursor stands", sequence::release_screen(),
       "\x1b"
       "7\x1b[r\x1b[0m\x1b"
       "8"},
      {"scroll by an index on the bottom row", sequence::scroll_text_area(3),
       "\x1b[3;1H\x1b"
       "D"},
      {"every row erased", sequence::clear_text_area(2), "\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K"},
      {"no rows, nothing erased", sequence::clear_text_area(0), ""},
      {"glyphs in UTF-8", sequence::glyphs_at({2, 5}, "A\x1b\x82\xdb", true),
       "\x1b[2;5HA\xe2\x86\x90\xc3\xa9\xe2\x96\x88"},
      {"glyphs in ASCII", sequence::glyphs_at({2, 5}, "A\x1b\x82\xdb", false), "\x1b[2;5HA<e#"},
      {"the question", std::string(sequence::cursor_query), "\x1b[6n"},
      {"the bell", std::string(sequence::bell), "\a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, c.expected) << c.what;
  }
}

std::string place_of(const std::string& input) {
  const std::optional<ScreenPlace> place = sequence::parse_cursor_report(input);
  return place ? std::to_string(place->row) + "," + std::to_string(place->column) : "none";
}

TEST(ControlSequences, CursorReportIsFoundAmongOtherBytes) {
  const struct {
    const char* what;
    std::string input;
    std::string place;
  } cases[] = {
      {"a plain answer", "\x1b[7;40R", "7,40"},
      {"keys typed ahead before and after it", "ab\x1b[12;34Rcd", "12,34"},
      {"the first of two", "\x1b[1;2R\x1b[3;4R", "1,2"},
      {"malformed ones are passed over", "\x1b[5R\x1b[;3R\x1b[3;R\x1b[3;9R", "3,9"},
      {"a report cut short", "\x1b[3;9", "none"},
      {"nothing but keys", "hello", "none"},
      {"an escape without its bracket",
       "\x1b"
       "3;9R",
       "none"},
      {"numbers past their limit", "\x1b[1000000;1R", "none"},
      {"the largest number taken", "\x1b[999999;1R", "999999,1"},
      {"nothing", "", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_of(c.input), c.place) << c.what;
  }
}

}  // namespace
}  // namespace morvalin::posix
