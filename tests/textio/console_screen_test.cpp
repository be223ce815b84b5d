// The console writer at the console: what it leaves on the in-memory text
// screen, cell by cell, and where it leaves the cursor.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "testkit/console_bytes.h"
#include "textio/console.h"

namespace morvalin {
namespace {

using testing::MemoryPlatform;
using Rows = std::vector<std::string>;
namespace line = expected::line;

// "A file named: " as a row shows it, its trailing blank cut.
const std::string overwrite_start_row = line::overwrite_start.substr(0, 13);

// The rows of a screen, trailing blanks cut: blank but for the given rows.
Rows screen_of(int rows, const std::map<int, std::string>& text) {
  // Rows in the map count from 1, so row 1 lands at index 0. A key outside 1 to `rows` would write
  // past the vector, as nothing here checks it.
  Rows out(static_cast<std::size_t>(rows));
  for (const auto& [row, line] : text) {
    out[static_cast<std::size_t>(row - 1)] = line;
  }
  return out;
}

// Puts a text screen of the given size at the console, its cursor reported
// at `cursor` (none: no answer).
void set_up_screen(MemoryPlatform& platform, int columns, int rows,
                   std::optional<ScreenPlace> cursor) {
  // Both flags must be true for the screen form: NeverTouchesTheScreen passes false as the second
  // and gets plain output, although its screen is large enough.
  platform.set_console(true, true);
  platform.set_screen_size(ScreenSize{columns, rows});
  platform.set_cursor_report(cursor);
}

// Holds a platform and a writer that is built late, so that a test can set the size, the cursor
// and the old screen contents first. `platform` is declared before `console_` and is therefore
// destroyed after it. Tests that run a table of cases leave both members alone and build a
// platform and a writer for each case, so that no text or cursor carries over.
class ConsoleScreen : public ::testing::Test {
 protected:
  void make_screen(int columns, int rows, std::optional<ScreenPlace> cursor) {
    set_up_screen(platform, columns, rows, cursor);
  }

  // The first call builds the writer on the platform as it is then, and later calls return the
  // same one. make_screen() and any old screen text therefore have to come before it.
  Console& console() {
    if (!console_) {
      console_.emplace(platform);
    }
    return *console_;
  }

  MemoryPlatform platform;

 private:
  std::optional<Console> console_;
};

TEST_F(ConsoleScreen, StartOnTheLastRowShowsTheBannerBelowTheCommandLine) {
  make_screen(80, 25, ScreenPlace{25, 1});
  // The old cells get a colour other than the writer's 0x07, so that the checks below can tell
  // moved cells from written or uncovered ones.
  platform.fill_screen(' ', 0x1E);
  for (int row = 1; row <= 23; ++row) {
    platform.put_screen_text({row, 1}, "old " + std::to_string(row), 0x1E);
  }
  platform.put_screen_text({24, 1}, "C:\\>MORVALIN X.TXT", 0x1E);
  // Row 25 lies outside the text area, which is rows 1 to 24. Its text and its third colour show
  // whether scrolling or the banner touched it.
  platform.put_screen_text({25, 1}, "status line", 0x70);

  console().print_line("Morvalin v1.");
  console().print_line("notice");
  console().print_line("");
  console().print_line(line::success);
  console().finish();

  std::map<int, std::string> expected;
  // The text area scrolls five rows in all: one because the cursor stands on row 25, below the
  // area, and one for each of the four line ends printed on row 24. So "old 6" ends on row 1, "old
  // 23" on row 18 and the command line moves from row 24 to row 19.
  for (int row = 1; row <= 18; ++row) {
    expected[row] = "old " + std::to_string(row + 5);
  }
  expected[19] = "C:\\>MORVALIN X.TXT";
  expected[20] = "Morvalin v1.";
  expected[21] = "notice";
  // Row 22 is left out and so expected blank: the empty message takes a row of its own.
  expected[23] = line::success;
  expected[25] = "status line";
  EXPECT_EQ(platform.screen_text(), screen_of(25, expected));
  // What the writer shows and what scrolling uncovers is light grey on black;
  // the last row keeps its own colours.
  EXPECT_EQ(platform.attribute_at({20, 1}), 0x07);
  // Column 80 lies far beyond the banner's text and row 24 holds no text, so these two cells show
  // the colour that scrolling gives to uncovered cells.
  EXPECT_EQ(platform.attribute_at({20, 80}), 0x07);
  EXPECT_EQ(platform.attribute_at({24, 40}), 0x07);
  // The command line keeps its colour on the way from row 24 to row 19: scrolling moves attributes
  // together with characters.
  EXPECT_EQ(platform.attribute_at({19, 1}), 0x1E);
  // "status line" is 11 characters long, so columns 1 and 11 are its two ends.
  EXPECT_EQ(platform.attribute_at({25, 1}), 0x70);
  EXPECT_EQ(platform.attribute_at({25, 11}), 0x70);
  // The end leaves the cursor on the row after the last message.
  EXPECT_EQ(platform.screen_cursor(), (ScreenPlace{24, 1}));
  // finish() has to give the screen back, not just stop writing.
  EXPECT_FALSE(platform.screen_started());
  // The size passed to start_screen is the height of the text area, 25 - 1 = 24 rows, not that of
  // the screen.
  EXPECT_EQ(platform.calls_of("start_screen").at(0).size, 24U);
}

TEST_F(ConsoleScreen, StartsWhereTheCursorStands) {
  // With 6 rows the text area is rows 1 to 5. A start on row 6 scrolls once and puts the banner on
  // row 5; its line end scrolls again, which leaves the banner on row 4 and "next" on row 5. A
  // start on row 3 needs no scrolling.
  const struct {
    const char* what;
    std::optional<ScreenPlace> report;
    Rows rows;
  } cases[] = {
      {"in the middle of a row", ScreenPlace{3, 5}, screen_of(6, {{3, "    banner"}, {4, "next"}})},
      {"on the last row, in its fifth column", ScreenPlace{6, 5},
       screen_of(6, {{4, "    banner"}, {5, "next"}})},
      {"no answer counts as column 1 of the last row", std::nullopt,
       screen_of(6, {{4, "banner"}, {5, "next"}})},
      {"a place off the screen is brought onto it", ScreenPlace{9, 90},
       screen_of(6, {{4, "banner"}, {5, "next"}})},
  };
  for (const auto& c : cases) {
    MemoryPlatform screen;
    set_up_screen(screen, 20, 6, c.report);
    Console writer(screen);
    writer.print_line("banner");
    // A piece has no line end, so "next" stays on the row where it was written; print_line() would
    // scroll it up a row in the cases that end at the bottom.
    writer.print_piece("next");
    EXPECT_EQ(screen.screen_text(), c.rows) << c.what;
  }
}

TEST_F(ConsoleScreen, ScrollsOnlyTheTextAreaWhenItIsFull) {
  make_screen(80, 25, ScreenPlace{1, 1});
  platform.put_screen_text({25, 1}, "kept");
  for (int i = 1; i <= 30; ++i) {
    console().print_line("line " + std::to_string(i));
  }
  std::map<int, std::string> expected;
  for (int row = 1; row <= 23; ++row) {
    expected[row] = "line " + std::to_string(row + 7);
  }
  expected[25] = "kept";
  EXPECT_EQ(platform.screen_text(), screen_of(25, expected));
  EXPECT_EQ(platform.screen_cursor(), (ScreenPlace{24, 1}));
}

TEST_F(ConsoleScreen, BreaksRowsAtTheWidth) {
  const std::string x80(80, 'x');
  const std::string& a14 = line::overwrite_start;
  // Two rules meet here. A text too long for the rest of its row starts on the next row: after the
  // 14-byte piece 66 bytes just fill the 80 columns, while 67 move down whole. And a row filled to
  // its last column breaks only when something follows, so a line end after 80 characters gives
  // one break, not two.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, bool>> prints;  // text, and whether it ends the line
    Rows rows;
    ScreenPlace cursor;
  } cases[] = {
      {"exactly W characters leave no empty row",
       {{x80, true}, {"next", true}},
       screen_of(6, {{1, x80}, {2, "next"}}),
       {3, 1}},
      {"a full row left by a piece: the line end goes to the next row",
       {{x80, false}, {"", true}},
       screen_of(6, {{1, x80}}),
       {2, 1}},
      {"a full row left by a piece: the next character starts the next row",
       {{x80, false}, {"a", false}},
       screen_of(6, {{1, x80}, {2, "a"}}),
       {2, 2}},
      {"a text longer than W at column 1 goes on at column 1 of the next row",
       {{std::string(100, 'y'), true}},
       screen_of(6, {{1, std::string(80, 'y')}, {2, std::string(20, 'y')}}),
       {3, 1}},
      {"66 bytes after a 14-byte piece stay on its row",
       {{a14, false}, {std::string(66, 'z'), true}},
       screen_of(6, {{1, a14 + std::string(66, 'z')}}),
       {2, 1}},
      {"67 bytes after a 14-byte piece start the next row",
       {{a14, false}, {std::string(67, 'z'), true}},
       screen_of(6, {{1, overwrite_start_row}, {2, std::string(67, 'z')}}),
       {3, 1}},
  };
  for (const auto& c : cases) {
    MemoryPlatform screen;
    set_up_screen(screen, 80, 6, ScreenPlace{1, 1});
    Console writer(screen);
    for (const auto& [text, end_line] : c.prints) {
      if (end_line) {
        writer.print_line(text);
      } else {
        writer.print_piece(text);
      }
    }
    EXPECT_EQ(screen.screen_text(), c.rows) << c.what;
    // The text alone would not catch a surplus line break: after the full row and the empty line,
    // a cursor on row 3 would leave the same visible rows as the expected one on row 2.
    EXPECT_EQ(screen.screen_cursor(), c.cursor) << c.what;
  }
}

TEST_F(ConsoleScreen, OverwriteMessageByLengthOfTheBaseName) {
  const std::string& tail = line::overwrite_after_base;
  const std::string& second = line::overwrite_end;
  const std::string b25(25, 'B');
  const std::string b26(26, 'C');
  const std::string b40(40, 'D');
  // The lengths sit on the edges of the 80 columns. With the 14-byte start, a base of 25 and the
  // tail just fill the row, which makes the tail 41 characters; a base of 26 is one too many, so
  // base and tail move to row 2. A base of 40 gives 81 characters, too long even for a row of its
  // own, and the last one goes to row 3.
  const struct {
    std::string base;
    Rows rows;
  } cases[] = {
      {b25, screen_of(6, {{1, line::overwrite_start + b25 + tail}, {2, second}})},
      {b26, screen_of(6, {{1, overwrite_start_row}, {2, b26 + tail}, {3, second}})},
      {b40, screen_of(6, {{1, overwrite_start_row},
                          {2, (b40 + tail).substr(0, 80)},
                          {3, (b40 + tail).substr(80)},
                          {4, second}})},
  };
  for (const auto& c : cases) {
    MemoryPlatform screen;
    set_up_screen(screen, 80, 6, ScreenPlace{1, 1});
    Console writer(screen);
    writer.print_piece(line::overwrite_start);
    writer.print_line(c.base + tail);
    writer.print_line(second);
    EXPECT_EQ(screen.screen_text(), c.rows) << c.base.size() << " characters";
  }
}

TEST_F(ConsoleScreen, FortyColumnScreen) {
  make_screen(40, 25, ScreenPlace{1, 1});
  const std::string& banner = line::banner;
  const std::string& notice = line::notice;
  // Banner and notice are each longer than 40 characters and take two rows, rows 1 to 4; the empty
  // line takes row 5. The 14-byte piece and the 20 characters after it make 34, which fit on row
  // 6, and the last line end puts the cursor on row 7.
  console().print_line(banner);
  console().print_line(notice);
  console().print_line("");
  console().print_piece(line::overwrite_start);
  console().print_line("X.NEW already exists");
  EXPECT_EQ(console().width(), 40);
  EXPECT_EQ(platform.screen_text(),
            screen_of(25, {{1, banner.substr(0, 40)},
                           {2, banner.substr(40)},
                           {3, notice.substr(0, 39)},  // its 40th column a blank
                           {4, notice.substr(40)},
                           {6, line::overwrite_start + "X.NEW already exists"}}));
  EXPECT_EQ(platform.screen_cursor(), (ScreenPlace{7, 1}));
}

TEST_F(ConsoleScreen, TabsFillBlanksToTheNextStop) {
  // Tab stops are columns 9, 17 and so on, every eighth column after the first. After 7 characters
  // the cursor is in column 8 and the tab fills one cell; after 8 it is already at the stop in
  // column 9 and goes on to 17. After 79 it fills column 80 and leaves the row full. After 80 the
  // row break comes first, so the tab runs from column 1 of row 2.
  const struct {
    int before;  // characters on the row before the tab
    int row;     // where the text after the tab lands
    int column;
  } cases[] = {
      {0, 1, 9}, {6, 1, 9}, {7, 1, 9}, {8, 1, 17}, {15, 1, 17}, {79, 1, 81}, {80, 2, 9},
  };
  for (const auto& c : cases) {
    MemoryPlatform screen;
    set_up_screen(screen, 80, 6, ScreenPlace{1, 1});
    // Dots in another colour make the blanks a tab writes distinguishable from cells it did not
    // touch.
    screen.fill_screen('.', 0x1E);
    Console writer(screen);
    writer.print_piece(std::string(static_cast<std::size_t>(c.before), 'x'));
    writer.print_piece("\t");
    // column() counts from 0, hence the + 1. The column is taken from the writer because a full
    // row gives 81 here, one past the last column, with the row still 1.
    EXPECT_EQ((ScreenPlace{screen.screen_cursor().row, writer.column() + 1}),
              (ScreenPlace{c.row, c.column}))
        << "tab after " << c.before;
    // The tab's cells hold blanks in the writer's colour.
    const ScreenPlace first = c.before == 80 ? ScreenPlace{2, 1} : ScreenPlace{1, c.before + 1};
    for (int column = first.column; column < c.column; ++column) {
      EXPECT_EQ(screen.screen_row(c.row)[static_cast<std::size_t>(column - 1)], ' ')
          << "tab after " << c.before << ", column " << column;
      EXPECT_EQ(screen.attribute_at({c.row, column}), 0x07);
    }
    // The cell at the stop itself must still hold its dot. Column 81 has no cell, so the case that
    // fills the row is left out.
    if (c.column <= 80) {
      EXPECT_EQ(screen.screen_row(c.row)[static_cast<std::size_t>(c.column - 1)], '.')
          << "tab after " << c.before << " goes past its stop";
    }
  }
}

// On a screen of 10 columns and 5 rows: the text area is rows 1 to 4.
TEST_F(ConsoleScreen, ControlBytes) {
  const std::string ten = "0123456789";
  // Some literals below are split, as in "\x0b" "c", because a hex escape swallows the hex digits
  // after it and "\x0bc" would be a single escape. The string that begins with NUL is given its
  // length, as it would otherwise end up empty.
  const struct {
    const char* what;
    ScreenPlace start;
    // Each piece is a print of its own. This matters for 0xFF, whose treatment depends on the
    // whole text it comes in: on whether that text fits its row and whether it holds a control
    // byte.
    std::vector<std::string> pieces;
    Rows rows;
    ScreenPlace cursor;
    // Cases that leave this out expect silence, so a control byte that beeps by mistake fails its
    // case.
    int beeps = 0;
  } cases[] = {
      {"BEL beeps and shows nothing", {1, 1}, {"a\ab"}, screen_of(5, {{1, "ab"}}), {1, 3}, 1},
      {"NUL and the other control bytes show glyphs",
       {1, 1},
       {std::string("\0\x01\x06\x08\x0e\x1b", 6)},
       screen_of(5, {{1, std::string("\0\x01\x06\x08\x0e\x1b", 6)}}),
       {1, 7}},
      {"LF and CR end the line",
       {1, 1},
       {"ab\ncd\ref"},
       screen_of(5, {{1, "ab"}, {2, "cd"}, {3, "ef"}}),
       {3, 3}},
      {"VT goes home",
       {3, 4},
       {"ab\x0b"
        "c"},
       screen_of(5, {{1, "c"}, {3, "   ab"}}),
       {1, 2}},
      {"FF clears the text area and goes home",
       {2, 1},
       {"ab",
        "\x0c"
        "c"},
       screen_of(5, {{1, "c"}}),
       {1, 2}},
      {"0x1C moves right",
       {1, 1},
       {"a\x1c"
        "b"},
       screen_of(5, {{1, "a b"}}),
       {1, 4}},
      {"0x1C from column W goes to the next row",
       {1, 1},
       {ten.substr(0, 9) + "\x1c", "b"},
       screen_of(5, {{1, ten.substr(0, 9)}, {2, "b"}}),
       {2, 2}},
      {"0x1C stays at column W of the bottom row",
       {4, 10},
       {"\x1c"},
       screen_of(5, {{5, "last"}}),
       {4, 10}},
      {"0x1D moves left",
       {1, 1},
       {"ab\x1d"
        "c"},
       screen_of(5, {{1, "ac"}}),
       {1, 3}},
      {"0x1D from column 1 goes to column W of the row above",
       {2, 1},
       {"\x1d", "z"},
       screen_of(5, {{1, "         z"}}),
       {1, 10}},
      {"0x1D stays at column 1 of the top row",
       {1, 1},
       {"\x1d"
        "a"},
       screen_of(5, {{1, "a"}}),
       {1, 2}},
      {"0x1E moves up and stays on the top row",
       {2, 3},
       {"\x1e\x1e"
        "a"},
       screen_of(5, {{1, "  a"}}),
       {1, 4}},
      {"0x1F moves down and stays on the bottom row of the text area",
       {3, 1},
       {"\x1f\x1f\x1f"
        "a"},
       screen_of(5, {{4, "a"}}),
       {4, 2}},
      {"0xFF shows in a text that fits and holds no control byte",
       {1, 1},
       {"a\xff"
        "b"},
       screen_of(5, {{1,
                      "a\xff"
                      "b"}}),
       {1, 4}},
      {"0xFF shows nothing in a text with a control byte",
       {1, 1},
       {"a\xff\x01"},
       screen_of(5, {{1, "a\x01"}}),
       {1, 3}},
      {"0xFF shows nothing in a text longer than its row",
       {1, 1},
       {ten + "\xff"
              "a"},
       screen_of(5, {{1, ten}, {2, "a"}}),
       {2, 2}},
  };
  for (const auto& c : cases) {
    MemoryPlatform screen;
    set_up_screen(screen, 10, 5, c.start);
    screen.put_screen_text({5, 1}, "last");
    Console writer(screen);
    for (const auto& piece : c.pieces) {
      writer.print_piece(piece);
    }
    Rows expected = c.rows;
    // Index 4 is row 5, the row below the text area. Its text has to survive each case, including
    // the form feed that clears the text area and the moves down at its bottom row.
    expected[4] = "last";
    EXPECT_EQ(screen.screen_text(), expected) << c.what;
    EXPECT_EQ(screen.screen_cursor(), c.cursor) << c.what;
    EXPECT_EQ(screen.beeps(), c.beeps) << c.what;
  }
}

// A screen that cannot tell where its cursor stands, as a terminal that is
// never asked: the run starts at column 1 of the cursor's row (row 2 for a
// cursor on row 1), and the two moves that stay put at an edge row on a
// screen that tells move along that row instead. 10 columns, 5 rows.
TEST_F(ConsoleScreen, ControlBytesWhereTheScreenCannotTellTheRow) {
  const std::string nine = "012345678";
  // To reach column 1 of the top row, the fourth case first goes home with 0x0B, since a run
  // cannot start on row 1 here; 0x1D then moves to column 10 of that same row. In the third case
  // ten digits fill row 4, 0x1C returns to its column 1, and "b" replaces the "0".
  const struct {
    const char* what;
    ScreenPlace start;
    std::string piece;
    Rows rows;
    ScreenPlace cursor;
  } cases[] = {
      {"from column 5 the run starts at column 1", {3, 5}, "ab", screen_of(5, {{3, "ab"}}), {3, 3}},
      {"from row 1 the run starts on row 2", {1, 1}, "ab", screen_of(5, {{2, "ab"}}), {2, 3}},
      {"0x1C from column W of the bottom row goes to its column 1",
       {4, 1},
       nine + "9\x1c" + "b",
       screen_of(5, {{4, "b123456789"}}),
       {4, 2}},
      {"0x1D from column 1 of the top row goes to its column W",
       {2, 1},
       "\x0b\x1d"
       "z",
       screen_of(5, {{1, "         z"}}),
       {1, 10}},
      {"0x1D from column 1 of a middle row goes to column W of the row above",
       {3, 1},
       "\x1d"
       "z",
       screen_of(5, {{2, "         z"}}),
       {2, 10}},
  };
  for (const auto& c : cases) {
    MemoryPlatform screen;
    set_up_screen(screen, 10, 5, c.start);
    // The order matters: set_up_screen() first places the cursor at `start`, and this call then
    // takes the answer away. The expected rows still follow `start`, unlike a screen that was
    // never given a place, where a missing answer counts as the last row.
    screen.set_cursor_report(std::nullopt);
    screen.put_screen_text({5, 1}, "last");
    Console writer(screen);
    writer.print_piece(c.piece);
    Rows expected = c.rows;
    expected[4] = "last";
    EXPECT_EQ(screen.screen_text(), expected) << c.what;
    EXPECT_EQ(screen.screen_cursor(), c.cursor) << c.what;
  }
}

// A screen resized between messages: the next message takes the rows above
// the new last row and the new width; the cursor stays where it was, or on
// the new text area's bottom row when that is above it.
TEST_F(ConsoleScreen, FollowsTheScreenSizeFromTheNextMessage) {
  const struct {
    const char* name;
    ScreenSize size;
    Rows after;
    ScreenPlace cursor;
  } cases[] = {
      {"taller and wider",
       {100, 30},
       screen_of(30, {{1, "line 1"},
                      {2, "line 2"},
                      {3, std::string(90, 'x')},
                      {4, "line 3"},
                      {5, "line 4"},
                      {6, "line 5"},
                      {7, "line 6"}}),
       {7, 7}},
      // Three rows of 40 for the long line; the text area of four rows scrolls.
      {"shorter and narrower",
       {40, 5},
       screen_of(5, {{1, "line 3"}, {2, "line 4"}, {3, "line 5"}, {4, "line 6"}}),
       {4, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPlatform screen;
    set_up_screen(screen, 80, 25, ScreenPlace{1, 1});
    Console writer(screen);
    writer.print_line("line 1");
    writer.print_line("line 2");
    screen.resize_screen(c.size);
    writer.print_line(std::string(90, 'x'));
    for (int line = 3; line <= 5; ++line) {
      writer.print_line("line " + std::to_string(line));
    }
    writer.print_piece("line 6");
    writer.finish();
    EXPECT_EQ(writer.width(), c.size.columns);
    EXPECT_EQ(screen.screen_text(), c.after);
    EXPECT_EQ(screen.screen_cursor(), c.cursor);
  }
}

// A screen returned after a suspend is claimed again at the next message,
// where its cursor then stands; on the last row the text area scrolls first.
TEST_F(ConsoleScreen, ScreenReturnedIsClaimedWhereItsCursorStands) {
  // With the cursor on row 25 the text area scrolls twice, once to make room for the message on
  // row 24 and once for its line end. That pushes both earlier lines off the top and leaves the
  // message on row 23. From row 10 nothing scrolls and they stay.
  const struct {
    ScreenPlace cursor;
    Rows after;
  } cases[] = {
      {{10, 1}, screen_of(25, {{1, "Morvalin v1."}, {2, "notice"}, {10, line::success}})},
      {{25, 1}, screen_of(25, {{23, line::success}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cursor));
    MemoryPlatform screen;
    set_up_screen(screen, 80, 25, ScreenPlace{1, 1});
    Console writer(screen);
    writer.print_line("Morvalin v1.");
    writer.print_line("notice");
    screen.return_screen(c.cursor);
    writer.print_line(line::success);
    writer.finish();
    EXPECT_EQ(screen.screen_text(), c.after);
    // One start for the first message and one after the return: the writer must not go on writing
    // to a screen it no longer holds.
    EXPECT_EQ(screen.calls_of("start_screen").size(), 2U);
  }
}

TEST(ConsoleStreamForm, NeverTouchesTheScreen) {
  MemoryPlatform platform;
  platform.set_console(true, false);
  platform.set_screen_size(ScreenSize{40, 25});
  Console console(platform);
  // The 50 characters are longer than the 40 columns, and the bytes before them act as controls or
  // vanish on a screen. In the stream they all come out unchanged, with no break inside the text.
  console.print_piece(std::string("\a\x0c\x1c\x1f\xff", 5) + std::string(50, 'x'));
  console.print_line("y");
  console.write_through("\r\nreport\r\n");
  console.finish();
  EXPECT_FALSE(console.on_screen());
  for (const auto& call : platform.calls()) {
    EXPECT_EQ(call.op, "write_stdout");
  }
  // The line end before "y" comes from the writer, as no call here asks for it. The one after "y"
  // is print_line()'s, and write_through() adds nothing to the bytes it is given.
  EXPECT_EQ(platform.stdout_bytes(), std::string("\a\x0c\x1c\x1f\xff", 5) + std::string(50, 'x') +
                                         "\r\ny\r\n\r\nreport\r\n");
  EXPECT_EQ(platform.screen_text(), Rows(25));
}

// A screen needs a text area of at least two rows above its last row, and a
// column; one smaller gets the stream form, as a terminal that cannot be
// driven as a screen does: it is not asked where its cursor stands.
TEST(ConsoleStreamForm, ScreensTooSmallForATextAreaGetTheStreamForm) {
  // The text area is one row less than the screen, so three rows are the smallest screen that gets
  // one, with two text rows. The unreadable size becomes 25 rows and so 24 text rows.
  const struct {
    const char* what;
    std::optional<ScreenSize> size;
    int text_rows;  // 0: the stream form
  } cases[] = {
      {"one row", ScreenSize{80, 1}, 0},
      {"two rows", ScreenSize{80, 2}, 0},
      {"two rows of one column", ScreenSize{1, 2}, 0},
      {"no column", ScreenSize{0, 25}, 0},
      {"no row", ScreenSize{80, 0}, 0},
      {"three rows", ScreenSize{80, 3}, 2},
      {"three rows of one column", ScreenSize{1, 3}, 2},
      {"a size that cannot be read counts as 80 by 25", std::nullopt, 24},
  };
  for (const auto& c : cases) {
    MemoryPlatform platform;
    // The console could be driven as a screen in each case, so the size alone decides the form.
    platform.set_console(true, true);
    platform.set_screen_size(c.size);
    Console console(platform);
    console.print_line("banner");
    console.print_piece("next");
    console.finish();
    EXPECT_EQ(console.on_screen(), c.text_rows > 0) << c.what;
    if (c.text_rows == 0) {
      EXPECT_EQ(platform.stdout_bytes(), "banner\r\nnext") << c.what;
      for (const auto& call : platform.calls()) {
        EXPECT_NE(call.op, "cursor_position") << c.what;
        EXPECT_NE(call.op, "start_screen") << c.what;
      }
    } else {
      EXPECT_EQ(platform.stdout_bytes(), "") << c.what;
      // An assertion that ends the test here, because at(0) on an empty list would throw and hide
      // which case failed.
      ASSERT_EQ(platform.calls_of("start_screen").size(), 1U) << c.what;
      EXPECT_EQ(platform.calls_of("start_screen").at(0).size, std::size_t(c.text_rows)) << c.what;
    }
  }
}

}  // namespace
}  // namespace morvalin
