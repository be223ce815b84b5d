// The built program in a real xterm on an X server of the test's own: keys
// typed and pasted while it runs, through the X server as a user's own, and
// the screen as xterm prints it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/pane_scripts.h"
#include "e2e/program.h"
#include "testkit/console_bytes.h"
#include "testkit/tmux_pane.h"
#include "testkit/xterm_window.h"

namespace morvalin::e2e {
namespace {

using testkit::PrintedScreen;
using testkit::Rows;
using testkit::shell_quoted;
using testkit::XtermWindow;

constexpr int columns = 80;
constexpr int rows = 25;

// How long a run may take to open its input, or to end once its input has.
constexpr auto run_wait = std::chrono::seconds(10);

// The colours of a row xterm prints in light grey on black.
constexpr std::string_view grey = "0;37;40";

class Xterm : public testkit::XtermTest {
 protected:
  void SetUp() override {
    if (const std::string emulator = emulation(); !emulator.empty()) {
      GTEST_SKIP() << "the program runs under " << emulator
                   << "; the X server, xterm and the program run here only on the processor "
                      "the program is built for";
    }
    XtermTest::SetUp();
  }
};

// Polls until `done` holds; false once `run_wait` has passed.
template <typename Done>
bool wait_until(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + run_wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A FIFO made in `dir`, opened for reading and writing, which never blocks.
int fifo_in(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir.path() + "/" + name;
  if (::mkfifo(path.c_str(), 0644) != 0) {
    return -1;
  }
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

// Whether every byte written to the FIFO has been read from it.
bool taken(int fifo) {
  int waiting = 0;
  return ::ioctl(fifo, FIONREAD, &waiting) == 0 && waiting == 0;
}

bool feed(int fifo, std::string_view bytes) {
  return ::write(fifo, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::size_t lines_in(const std::string& path) {
  const std::string bytes = read_file(path).value_or("");
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

bool shows(const PrintedScreen& screen, const std::string& text) {
  return std::any_of(screen.text.begin(), screen.text.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// What is typed into a run, in this order: the text, the keys, the paste;
// while the run has its input open and waits for the rest of it, or else
// right after the rest is fed, so that it meets the run's end and the next
// run's start.
struct Typing {
  int run;
  bool while_waiting;
  std::string text;
  std::vector<std::string> keys;
  bool paste = false;
};

// A paste of some hundreds of bytes, with the shell's quotes, a backslash and
// spaces in it.
std::string pasted_text() {
  std::string text;
  for (int n = 0; n < 8; ++n) {
    text += "pasted " + std::to_string(n) + R"(: 'single' "double" back\slash $HOME; )";
  }
  return text;
}

// Does what a typing says in the window; while the run waits, what is typed
// has been handled by xterm before the run goes on, and the typed text shows
// on the screen as the terminal echoes it.
void type_into(XtermWindow& window, const Typing& typing) {
  if (!typing.text.empty()) {
    ASSERT_TRUE(window.type(typing.text));
  }
  if (!typing.keys.empty()) {
    ASSERT_TRUE(window.press(typing.keys));
  }
  if (typing.paste) {
    ASSERT_TRUE(window.paste());
  }
  if (typing.while_waiting && !typing.text.empty()) {
    const bool echoed =
        window.wait_for_screen([&](const PrintedScreen& s) { return shows(s, typing.text); });
    EXPECT_TRUE(echoed) << "no echo of " << typing.text << " in run " << typing.run << ":\n"
                        << ::testing::PrintToString(window.screen().value_or(PrintedScreen{}).text);
  } else if (typing.while_waiting) {
    ASSERT_TRUE(window.screen().has_value()) << "no print in run " << typing.run;
  }
}

// A descriptor, closed when the object goes.
struct Descriptor {
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  void close() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  int fd;
};

// A script of `runs` runs on IN.TXT, each started when a line comes through
// the FIFO "gate"; each run's status goes to "status", the terminal's
// settings before and after the runs to "before" and "after", and the line
// the shell reads after them to "typed".
std::string runs_script(int runs) {
  return testkit::select_command(pasted_text()) +
         "\nstty -g > before\n"
         "i=0\n"
         "while [ $i -lt " +
         std::to_string(runs) +
         " ]; do\n"
         "  read -r go < gate\n"
         "  rm -f IN.NEW\n  " +
         program() +
         " IN.TXT\n"
         "  echo $? >> status\n"
         "  i=$((i + 1))\n"
         "done\n"
         "stty -g > after\n"
         "IFS= read -r line\n"
         "printf '%s\\n' \"$line\" > typed\n";
}

// Run `run` of runs_script: its input, a FIFO, holds its first line when the
// run is let through the gate; once the run has read it, what is typed while
// it waits is typed, then the rest fed, and what is typed after it.
void drive_run(const ScratchDir& dir, XtermWindow& window, int gate, int run,
               const std::vector<Typing>& typings) {
  Descriptor input{::open((dir.path() + "/IN.TXT").c_str(), O_RDWR | O_CLOEXEC)};
  ASSERT_GE(input.fd, 0);
  ASSERT_TRUE(feed(input.fd, "@X0Fhello\r\n"));
  ASSERT_TRUE(feed(gate, "\n"));
  ASSERT_TRUE(wait_until([&] { return taken(input.fd); })) << "run " << run << " read nothing";
  for (const Typing& typing : typings) {
    if (typing.run == run && typing.while_waiting) {
      ASSERT_NO_FATAL_FAILURE(type_into(window, typing));
    }
  }
  ASSERT_TRUE(feed(input.fd, "world@X07\r\n"));
  input.close();
  for (const Typing& typing : typings) {
    if (typing.run == run && !typing.while_waiting) {
      ASSERT_NO_FATAL_FAILURE(type_into(window, typing));
    }
  }
  ASSERT_TRUE(wait_until([&] { return lines_in(dir.path() + "/status") > std::size_t(run); }))
      << "run " << run << " did not end";
}

// Twenty runs in a row at the terminal; keys typed and a paste on the way,
// the line ended with Return while runs go on, and a word erased with
// BackSpace in the run after the one it was typed in. The shell reads the
// line after the last run: exactly what was typed, the erased word left out.
TEST_F(Xterm, KeysTypedDuringTwentyRunsReachTheNextReaderAndTheSettingsStay) {
  const int runs = 20;
  const std::vector<Typing> typings = {
      {0, true, "abc"},
      {1, false, "def"},
      {3, true, "", {}, true},
      {6, true, "yes"},
      {7, true, "", {"BackSpace", "BackSpace", "BackSpace"}},
      {9, false, "no"},
      {12, true, "-ghi"},
      {15, true, "", {"Return"}},
  };
  const std::string line = "abcdef" + pasted_text() + "no-ghi";
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/IN.TXT").c_str(), 0644), 0);
  const Descriptor gate{fifo_in(dir, "gate")};
  ASSERT_GE(gate.fd, 0);
  XtermWindow window(dir.path(), columns, rows);
  ASSERT_TRUE(window.start(runs_script(runs)));
  for (int run = 0; run < runs; ++run) {
    ASSERT_NO_FATAL_FAILURE(drive_run(dir, window, gate.fd, run, typings));
  }
  ASSERT_TRUE(window.wait_for_end(10)) << "the shell did not get its line";
  EXPECT_EQ(read_file(dir.path() + "/typed"), line + "\n");
  std::string statuses;
  for (int run = 0; run < runs; ++run) {
    statuses += "0\n";
  }
  EXPECT_EQ(read_file(dir.path() + "/status"), statuses);
  const auto before = read_file(dir.path() + "/before");
  ASSERT_TRUE(before.has_value() && !before->empty());
  EXPECT_EQ(read_file(dir.path() + "/after"), before);
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
}

// A screen of all its rows: the given rows from the top, the rest blank.
Rows from_top(Rows top) {
  top.resize(rows);
  return top;
}

// The numbers first..last, one a row, as seq prints them.
Rows numbers(int first, int last) {
  Rows shown;
  for (int n = first; n <= last; ++n) {
    shown.push_back(std::to_string(n));
  }
  return shown;
}

Rows joined(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The colours of a screen's rows: those numbered in `program_rows` (from 0)
// light grey on black, the others in the terminal's own colours; blank rows
// none.
Rows colours(const Rows& shown, const std::set<std::size_t>& program_rows) {
  Rows out;
  for (std::size_t row = 0; row < shown.size(); ++row) {
    out.emplace_back(shown[row].empty() ? "" : program_rows.contains(row) ? grey : "0");
  }
  return out;
}

void expect_print(XtermWindow& window, const Rows& text, const std::set<std::size_t>& program_rows,
                  const std::string& what) {
  const auto printed = window.next_print();
  ASSERT_TRUE(printed.has_value()) << "no print " << what;
  EXPECT_EQ(printed->text, text) << what;
  EXPECT_EQ(printed->colours, colours(text, program_rows)) << what;
}

// The screen form in xterm: below the command line when the cursor stands
// on a row above the last; from the last row, the rows above it scrolled up
// and the last row left as it was. The scrolling region and the colours are
// the terminal's own afterwards: the whole screen scrolls.
TEST_F(Xterm, ScreenFormStartsBelowTheCommandLineAndKeepsTheLastRow) {
  ScratchDir dir;
  dir.write("BULLETIN.TXT", "@X0Fhello\r\nworld\r\n");
  XtermWindow window(dir.path(), columns, rows);
  const std::string run = program() + " BULLETIN.TXT\necho $? >> status\n";
  const std::string clear = "printf '\\033[H\\033[2J'\n";
  ASSERT_TRUE(window.start(clear + "echo '$ morvalin BULLETIN.TXT'\n" + run +
                           testkit::print_command + "\nrm BULLETIN.NEW\n" + clear +
                           "seq 1 30\nprintf 'LAST\\r'\n" + run + testkit::print_command +
                           "\necho; echo; echo AFTER\n" + testkit::print_command + "\n"));
  const std::string& banner = expected::line::banner;
  const std::string& notice = expected::line::notice;
  const std::string& success = expected::line::success;
  expect_print(window, from_top({"$ morvalin BULLETIN.TXT", banner, notice, "", success}),
               {1, 2, 4}, "after a run below a command line");
  expect_print(window, joined(numbers(12, 30), {banner, notice, "", success, "", "LAST"}),
               {19, 20, 22}, "after a run from the last row");
  expect_print(window,
               joined(numbers(14, 30), {banner, notice, "", success, "", "LAST", "AFTER", ""}),
               {17, 18, 20}, "after three more lines");
  EXPECT_TRUE(window.wait_for_end(10));
  EXPECT_EQ(read_file(dir.path() + "/status"), "0\n0\n");
  EXPECT_EQ(read_file(dir.path() + "/BULLETIN.NEW"), "hello\r\nworld\r\n");
}

}  // namespace
}  // namespace morvalin::e2e
