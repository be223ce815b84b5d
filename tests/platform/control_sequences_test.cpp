// The screen form's control sequences as the terminfo database gives them
// for chosen terminal types, read without a terminal.

#include "platform/posix/control_sequences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testkit/terminfo_entries.h"

namespace morvalin::posix {
namespace {

// Every sequence of a short run on a screen of 25 rows, one after another.
std::string run_of(const ControlSequences& sequences) {
  return sequences.cursor_query() + "|" + sequences.start_screen(24) + "|" +
         sequences.glyphs_at({2, 5}, "A\x1b\x82", true) + "|" +
         sequences.glyphs_at({3, 1}, "\x1b", false) + "|" + sequences.scroll_text_area(24) + "|" +
         sequences.clear_text_area(2, 80) + "|" + sequences.beep() + "|" +
         sequences.cursor_to({3, 80}) + "|" + sequences.end_screen(25, {3, 1}) + "|" +
         sequences.restore_screen(25);
}

TEST(ControlSequences, WholeRunsForKnownTerminals) {
  const std::string glyphs = "\x1b[2;5HA\xe2\x86\x90\xc3\xa9|\x1b[3;1H<";
  const std::string moves = "|\x1b[24;1H\n|\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K|\a|\x1b[3;80H|";
  const std::string colour_run = "\x1b[6n\x1b[c|\x1b[1;24r\x1b[37m\x1b[40m|" + glyphs + moves +
                                 "\x1b[1;25r\x1b[39;49m\x1b[3;1H|\x1b"
                                 "7\x1b[1;25r\x1b[39;49m\x1b"
                                 "8";
  const struct {
    const char* type;
    std::string run;
  } cases[] = {
      {"xterm-256color", colour_run},
      {"linux", colour_run},
      {"screen", colour_run},
      // No colours: nothing is set, and nothing restored.
      {"vt100", "\x1b[6n\x1b[c|\x1b[1;24r|" + glyphs + moves +
                    "\x1b[1;25r\x1b[3;1H|\x1b"
                    "7\x1b[1;25r\x1b"
                    "8"},
  };
  for (const auto& c : cases) {
    const auto sequences = ControlSequences::for_terminal(c.type, {});
    ASSERT_TRUE(sequences.has_value()) << c.type;
    EXPECT_EQ(run_of(*sequences), c.run) << c.type;
  }
}

TEST(ControlSequences, NoColoursWhenNoneAreWanted) {
  const auto sequences = ControlSequences::for_terminal("xterm-256color", {.colours = false});
  ASSERT_TRUE(sequences.has_value());
  EXPECT_EQ(sequences->start_screen(24), "\x1b[1;24r");
  EXPECT_EQ(sequences->end_screen(25, {3, 1}), "\x1b[1;25r\x1b[3;1H");
  EXPECT_EQ(sequences->restore_screen(25),
            "\x1b"
            "7\x1b[1;25r\x1b"
            "8");
}

TEST(ControlSequences, TerminalsTheScreenFormCannotDrive) {
  testkit::TerminfoEntries terminals(
      "morvalin-no-region|cursor addressing without a scrolling region,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, el=\\E[K,\n"
      "morvalin-no-cursor|a scrolling region without cursor addressing,\n"
      "\tcsr=\\E[%i%p1%d;%p2%dr,\n");
  if (!terminals.compiled()) {
    GTEST_SKIP() << "tic is not installed";
  }
  terminals.look_up_here();
  for (const char* type :
       {"", "dumb", "morvalin-no-such-terminal", "morvalin-no-region", "morvalin-no-cursor"}) {
    EXPECT_FALSE(ControlSequences::for_terminal(type, {}).has_value()) << type;
  }
}

TEST(ControlSequences, CursorReportsInTheEntrysOwnForm) {
  testkit::TerminfoEntries terminals(
      "morvalin-bare|a cursor query without the form of its answer and no colours or line "
      "clearing,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, u7=\\E[6n,\n"
      "morvalin-zero|answers the cursor query counting from 0,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, u7=\\E[6n, u6=\\E[%d;%dR,\n"
      "morvalin-other-query|a cursor query that is no ECMA-48 control sequence,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, u7=\\EY, u6=\\E[%i%d;%dR,\n");
  if (!terminals.compiled()) {
    GTEST_SKIP() << "tic is not installed";
  }
  terminals.look_up_here();
  const auto xterm = ControlSequences::for_terminal("xterm-256color", {});
  const auto bare = ControlSequences::for_terminal("morvalin-bare", {});
  const auto zero = ControlSequences::for_terminal("morvalin-zero", {});
  ASSERT_TRUE(xterm && bare && zero);

  EXPECT_EQ(bare->cursor_query(), "");
  // The attributes request that ends the answers is asked only after an
  // ECMA-48 query; a terminal whose query is another is not asked.
  EXPECT_EQ(zero->cursor_query(), "\x1b[6n\x1b[c");
  const auto other = ControlSequences::for_terminal("morvalin-other-query", {});
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->cursor_query(), "");
  EXPECT_EQ(bare->start_screen(24), "\x1b[1;24r");
  // Without line clearing, blanks clear a row.
  EXPECT_EQ(bare->clear_text_area(1, 4), "\x1b[1;1H    ");

  const struct {
    std::string answer;
    std::optional<ScreenPlace> xterm;
    std::optional<ScreenPlace> zero;
  } cases[] = {
      {"\x1b[12;40R", ScreenPlace{12, 40}, ScreenPlace{13, 41}},
      {"typed\x1b[5\x1b[24;1Rmore", ScreenPlace{24, 1}, ScreenPlace{25, 2}},
      {"\x1b[12;R", std::nullopt, std::nullopt},
      {"\x1b[12;40", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xterm->parse_cursor_report(c.answer), c.xterm) << c.answer;
    EXPECT_EQ(zero->parse_cursor_report(c.answer), c.zero) << c.answer;
    // A terminal that is not asked gives no answer.
    EXPECT_EQ(bare->parse_cursor_report(c.answer), std::nullopt) << c.answer;
  }
}

// Padding is not written: a terminal type whose entry asks for delays, in
// every form terminfo gives them, gets the bytes of xterm's sequences, at a
// terminal of a known speed as well as without one.
TEST(ControlSequences, PaddingIsNotWritten) {
  testkit::TerminfoEntries terminals(
      "morvalin-padded|xterm's sequences with delays after them,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH$<2000>, csr=\\E[%i%p1%d;%p2%dr$<2000>, el=\\E[K$<5*>,\n"
      "\tind=\\n$<5/>, bel=^G$<1.5*/>, u7=\\E[6n$<100>, u6=\\E[%i%d;%dR,\n"
      "\tsetaf=\\E[3%p1%dm$<20>, setab=\\E[4%p1%dm$<2000>, op=\\E[39;49m$<2000>,\n"
      "\tsc=\\E7$<2000>, rc=\\E8$<2000>,\n");
  if (!terminals.compiled()) {
    GTEST_SKIP() << "tic is not installed";
  }
  terminals.look_up_here();
  const auto xterm = ControlSequences::for_terminal("xterm-256color", {});
  ASSERT_TRUE(xterm.has_value());
  // A pseudo-terminal at its own speed, where one can be had.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  const int slave = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                        ? ::open(ptsname(master), O_RDWR | O_NOCTTY)
                        : -1;
  for (const int output : {-1, slave}) {
    const auto padded = ControlSequences::for_terminal("morvalin-padded", {.output = output});
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(run_of(*padded), run_of(*xterm)) << "output " << output;
  }
  for (const int fd : {slave, master}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

std::string place_of(const std::string& input) {
  const auto sequences = ControlSequences::for_terminal("xterm-256color", {});
  const std::optional<ScreenPlace> place =
      sequences ? sequences->parse_cursor_report(input) : std::nullopt;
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
