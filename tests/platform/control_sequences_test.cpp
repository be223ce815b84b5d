// The screen form's control sequences as the terminfo database gives them
// for chosen terminal types, read without a terminal.

#include "platform/posix/control_sequences.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "testkit/terminfo_entries.h"

namespace morvalin::posix {
namespace {

// Every sequence of a short run on a screen of 25 rows, one after another.
std::string run_of(const ControlSequences& sequences) {
  return sequences.start_screen(24) + "|" + ControlSequences::glyphs("A\x1b\x82", true) + "|" +
         ControlSequences::glyphs("\x1b", false) + "|" + sequences.new_line() + "|" +
         sequences.rows_down(2) + "|" + sequences.rows_down(-1) + "|" + sequences.to_column(1) +
         "|" + sequences.to_column(5) + "|" + sequences.home() + "|" +
         sequences.clear_text_area(2, 80) + "|" + sequences.beep() + "|" + sequences.end_screen(25);
}

// The start: the cursor saved, the region set, the cursor back, one row up
// and one forward, column 1, then the colours.
constexpr std::string_view start_sequence =
    "\x1b"
    "7\x1b[1;24r\x1b"
    "8\x1b[1A\n\r";
constexpr std::string_view middle_of_run =
    "|A\xe2\x86\x90\xc3\xa9|<|\r\n|\x1b[2B|\x1b[1A|\r|\r\x1b[4C|\x1b[1;1H|"
    "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K\x1b[1;1H|\a|";

TEST(ControlSequences, WholeRunsForKnownTerminals) {
  const std::string colour_run = std::string(start_sequence) + "\x1b[37m\x1b[40m" +
                                 std::string(middle_of_run) +
                                 "\x1b"
                                 "7\x1b[1;25r\x1b"
                                 "8\x1b[39;49m";
  const struct {
    const char* type;
    std::string run;
  } cases[] = {
      {"xterm-256color", colour_run},
      {"linux", colour_run},
      // Its single step up is a reverse index, which is never used.
      {"screen", colour_run},
      // No colours: nothing is set, and nothing restored.
      {"vt100", std::string(start_sequence) + std::string(middle_of_run) +
                    "\x1b"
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
  EXPECT_EQ(sequences->start_screen(24), start_sequence);
  EXPECT_EQ(sequences->end_screen(25),
            "\x1b"
            "7\x1b[1;25r\x1b"
            "8");
}

TEST(ControlSequences, TerminalsTheScreenFormCannotDrive) {
  testkit::TerminfoEntries terminals(
      "morvalin-no-region|cursor addressing without a scrolling region,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, el=\\E[K, sc=\\E7, rc=\\E8, cuu=\\E[%p1%dA,\n"
      "morvalin-no-cursor|a scrolling region without cursor addressing,\n"
      "\tcsr=\\E[%i%p1%d;%p2%dr, sc=\\E7, rc=\\E8, cuu=\\E[%p1%dA,\n"
      "morvalin-no-saving|no saved cursor,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, cuu=\\E[%p1%dA,\n"
      "morvalin-single-up|a single step up only, which may scroll,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, sc=\\E7, rc=\\E8, cuu1=\\EM,\n");
  if (!terminals.compiled()) {
    GTEST_SKIP() << "tic is not installed";
  }
  terminals.look_up_here();
  for (const char* type : {"", "dumb", "morvalin-no-such-terminal", "morvalin-no-region",
                           "morvalin-no-cursor", "morvalin-no-saving", "morvalin-single-up"}) {
    EXPECT_FALSE(ControlSequences::for_terminal(type, {}).has_value()) << type;
  }
}

// An entry with only what the screen form needs: no colours, no line
// clearing, no counted steps down or right, no index.
TEST(ControlSequences, WhatAnEntryLacksIsMadeOfWhatItHas) {
  testkit::TerminfoEntries terminals(
      "morvalin-bare|the screen form's needs and a single step right,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, sc=\\E7, rc=\\E8,\n"
      "\tcuu=\\E[%p1%dA, cuf1=\\E[C,\n");
  if (!terminals.compiled()) {
    GTEST_SKIP() << "tic is not installed";
  }
  terminals.look_up_here();
  const auto bare = ControlSequences::for_terminal("morvalin-bare", {});
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->start_screen(24), start_sequence);
  EXPECT_EQ(bare->new_line(), "\r\n");
  // Without line clearing, blanks clear a row.
  EXPECT_EQ(bare->clear_text_area(1, 4), "\x1b[1;1H    \x1b[1;1H");
  EXPECT_EQ(bare->to_column(4), "\r\x1b[C\x1b[C\x1b[C");
  // Without a counted step down the cursor does not move down.
  EXPECT_EQ(bare->rows_down(1), "");
  EXPECT_EQ(bare->rows_down(-2), "\x1b[2A");
}

// No sequence asks the terminal anything: neither where the cursor stands
// nor what the terminal is.
TEST(ControlSequences, NothingIsAskedOfTheTerminal) {
  for (const char* type : {"xterm-256color", "linux", "screen", "vt100"}) {
    const auto sequences = ControlSequences::for_terminal(type, {});
    ASSERT_TRUE(sequences.has_value()) << type;
    const std::string run = run_of(*sequences);
    for (const std::string_view request : {"\x1b[6n", "\x1b[c", "\x1b[>c", "\x1b[?6n", "\x1bZ"}) {
      EXPECT_EQ(run.find(request), std::string::npos) << type;
    }
  }
}

// Padding is not written: a terminal type whose entry asks for delays, in
// every form terminfo gives them, gets the bytes of xterm's sequences, at a
// terminal of a known speed as well as without one.
TEST(ControlSequences, PaddingIsNotWritten) {
  testkit::TerminfoEntries terminals(
      "morvalin-padded|xterm's sequences with delays after them,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH$<2000>, csr=\\E[%i%p1%d;%p2%dr$<2000>, el=\\E[K$<5*>,\n"
      "\tind=\\n$<5/>, bel=^G$<1.5*/>, cuu=\\E[%p1%dA$<2>, cud=\\E[%p1%dB$<2>,\n"
      "\tcuf=\\E[%p1%dC$<2>,\n"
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

}  // namespace
}  // namespace morvalin::posix
