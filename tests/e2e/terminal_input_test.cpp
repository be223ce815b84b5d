// The built program at a pseudo-terminal that the test plays itself, with
// keys typed and pasted while it runs: the terminal's settings stay as they
// were, every key stays in the terminal's input, in order, for the next
// program that reads it, the program asks the terminal nothing, and no run
// waits for the terminal.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/held_input.h"
#include "e2e/program.h"
#include "testkit/console_bytes.h"
#include "testkit/pty_job.h"
#include "testkit/terminal_settings.h"
#include "testkit/terminfo_entries.h"

namespace morvalin::e2e {
namespace {

using namespace std::chrono_literals;
using testkit::Answering;
using testkit::Clock;
using testkit::PseudoTerminal;
using testkit::PtyJob;
using testkit::same_settings;

// The terminal type of every run at a pseudo-terminal here, whatever TERM
// the test was started with (terminfo_entries.h).
constexpr const char* terminal_type = testkit::asking_terminal_type;
const testkit::TerminfoEntries& entries() {
  return testkit::asking_terminal();
}

// What a program sends to ask a terminal something: the entry's u7 and u9,
// and the request for the secondary attributes.
constexpr std::array<std::string_view, 3> requests = {"\x1b[6n", "\x1b[c", "\x1b[>c"};

::testing::AssertionResult asks_nothing(const std::string& shown) {
  for (const std::string_view request : requests) {
    if (shown.find(request) != std::string::npos) {
      return ::testing::AssertionFailure()
             << "the terminal was asked " << ::testing::PrintToString(std::string(request)) << ": "
             << ::testing::PrintToString(shown);
    }
  }
  return ::testing::AssertionSuccess();
}

// A run that waits for nothing ends well within this of its input's end.
// (Time is what a wait for the terminal costs; nothing else shows it.)
constexpr auto quick = 1s;

long long ms_of(Clock::duration span) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// The program on IN.TXT in `dir`, at the terminal of type `terminal_type`.
testkit::JobSetup run_in(const ScratchDir& dir) {
  std::vector<std::string> argv = program_command(program_path());
  argv.emplace_back("IN.TXT");
  return {.argv = argv,
          .cwd = dir.path(),
          .environment = {{"TERM", terminal_type}, {"TERMINFO", entries().folder()}}};
}

// A paste of `size` bytes: lines of 60, each numbered, the last one short.
std::string paste_of(std::size_t size) {
  std::string paste;
  for (std::size_t n = 0; paste.size() < size; ++n) {
    std::string line = "echo pasted line " + std::to_string(n) + " ";
    line.resize(59, 'p');
    paste += line + "\n";
  }
  paste.resize(size - 1);
  return paste + "\n";
}

// What the terminal does and what is typed at it during a run held on its
// input.
struct InputCase {
  const char* name;
  Answering answering;  // the terminal answers questions, as a terminal emulator does
  std::string keys;     // typed as the run's first bytes reach the terminal
  std::string left;     // what the next reader gets, where the line discipline changes the keys
  tcflag_t iflag = 0;   // input modes set before the run, besides the kernel's defaults
  bool reader = false;  // another process of the job reads the terminal, as in `cat | morvalin`
  int run_ms = 0;       // the run goes on at least this long after its first bytes
  int signal = 0;       // sent once the banner is shown, instead of the input's end
};

void PrintTo(const InputCase& c, std::ostream* out) {
  *out << c.name;
}

const InputCase input_cases[] = {
    {.name = "attributes_answer_of_Debian_xterm",
     .answering = {.answers = true},
     .keys = "ls -l\n"},
    {.name = "answers_3_2_s_late", .answering = {true, 3200}, .keys = "pwd\n"},
    {.name = "answers_3_2_s_late_in_a_long_run",
     .answering = {true, 3200},
     .keys = "pwd\n",
     .run_ms = 3300},
    {.name = "typed_line_erased_and_typed_again",
     .answering = {true, 100},
     .keys = "yes\x7f\x7f\x7fno\r",
     .left = "no\n"},
    {.name = "paste_over_4096_bytes", .answering = {true, 300}, .keys = paste_of(6000)},
    {.name = "terminal_that_answers_nothing", .keys = "ls\n"},
    {.name = "another_reader_of_the_terminal",
     .answering = {true, 100},
     .keys = "hello\nworld\n",
     .reader = true},
    {.name = "shift_f3_and_a_pasted_attributes_answer",
     .answering = {true, 200},
     .keys = "\x1b[1;2R"
             "echo \x1b[?1;2c pasted\n"},
    {.name = "new_line_made_return_once",
     .answering = {true, 100},
     .keys = "ab\n",
     .left = "ab\r",
     .iflag = INLCR | ICRNL},
    {.name = "sigabrt", .answering = {true, 100}, .keys = "ls\n", .signal = SIGABRT},
    {.name = "sigsegv", .answering = {true, 100}, .keys = "ls\n", .signal = SIGSEGV},
    {.name = "sigbus", .answering = {true, 100}, .keys = "ls\n", .signal = SIGBUS},
    {.name = "sigsys", .answering = {true, 100}, .keys = "ls\n", .signal = SIGSYS},
    {.name = "sigfpe", .answering = {true, 100}, .keys = "ls\n", .signal = SIGFPE},
    {.name = "sigill", .answering = {true, 100}, .keys = "ls\n", .signal = SIGILL},
};

class TerminalInput : public ::testing::TestWithParam<InputCase> {};

// How the run ended: its status or signal, within `quick` of the time its
// input held it, counted from its first bytes at the terminal.
void expect_ended(const InputCase& c, const testkit::JobEnd& end, Clock::time_point first,
                  const ScratchDir& dir) {
  EXPECT_LT(end.at - first, std::chrono::milliseconds(c.run_ms) + quick)
      << "the run took " << ms_of(end.at - first) << " ms, its input held it " << c.run_ms;
  if (c.signal != 0) {
    EXPECT_EQ(end.signal, c.signal) << "it exited with status " << end.status;
    return;
  }
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(dir.files()["IN.NEW"], "hello\r\n");
}

TEST_P(TerminalInput, StaysForTheNextReaderAndNothingIsAsked) {
  const InputCase& c = GetParam();
  ScratchDir dir;
  HeldInput input(dir);
  ASSERT_TRUE(input.held()) << "no input FIFO, or its first line was not taken";
  PseudoTerminal terminal;
  if (!terminal.opened() || !entries().compiled()) {
    GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
  }
  // The keys spell the erase key as DEL, the kernel's default.
  ASSERT_EQ(terminal.settings().c_cc[VERASE], '\x7f');
  if (c.iflag != 0) {
    termios modes = terminal.settings();
    modes.c_iflag |= c.iflag;
    ASSERT_TRUE(terminal.set_settings(modes));
  }
  const termios before = terminal.settings();
  terminal.answer_as(c.answering);
  testkit::JobSetup setup = run_in(dir);
  setup.reader = c.reader;
  PtyJob job(terminal, setup);
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(job.pump_until([&] { return !terminal.shown().empty(); }, 10s));
  const auto first = Clock::now();
  terminal.type(c.keys);
  const std::string left = c.left.empty() ? c.keys : c.left;
  // Until the whole lines of the keys (none without a line end) wait in the
  // terminal, as many as it holds, or the reader has them; what is left
  // decides at the end.
  const std::size_t lines = std::min<std::size_t>(left.rfind('\n') + 1, 4000);
  job.pump_until(
      [&] {
        return static_cast<std::size_t>(std::max(terminal.input_waiting(), 0)) +
                   job.read_beside().size() >=
               lines;
      },
      2s);
  // The terminal echoes the keys as for any program.
  EXPECT_TRUE(same_settings(terminal.settings(), before)) << "the settings changed during the run";
  job.pump_until([&] { return Clock::now() >= first + std::chrono::milliseconds(c.run_ms); }, 10s);
  // The signal comes in the middle of the run, once the banner is shown.
  ASSERT_TRUE(job.pump_until(
      [&] {
        return c.signal != 0 ? terminal.shown().find(expected::line::notice) != std::string::npos
                             : input.taken();
      },
      10s));
  if (c.signal != 0) {
    job.send_signal(c.signal);
  } else {
    input.end();
  }
  ASSERT_TRUE(job.pump_until([&] { return job.end().has_value(); }, 10s)) << "the run goes on";
  expect_ended(c, *job.end(), first, dir);
  if (c.reader) {
    // The end of file, typed once the program has ended, ends the reader.
    terminal.type(std::string(1, static_cast<char>(before.c_cc[VEOF])));
    EXPECT_TRUE(job.pump_until([&] { return job.reader_done(); }, 10s));
    EXPECT_EQ(job.read_beside(), left);
  }
  // A terminal answers what it was asked, also after the run.
  EXPECT_TRUE(terminal.answer_what_is_owed(10s));
  EXPECT_TRUE(same_settings(terminal.settings(), before));
  EXPECT_EQ(terminal.next_reader_gets(), c.reader ? "" : left);
  EXPECT_TRUE(asks_nothing(terminal.shown()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalInput, ::testing::ValuesIn(input_cases),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                           return std::string(info.param.name);
                         });

// Runs of the program in a row, at one terminal that answers nothing, with
// standard output on the terminal or on a file; stops early once they have
// taken `limit`. The time they took, and how many ran.
struct Runs {
  Clock::duration took{};
  int count = 0;
};

Runs runs_in_a_row(int count, bool on_a_file, Clock::duration limit) {
  ScratchDir dir;
  PseudoTerminal terminal;
  const termios before = terminal.settings();
  testkit::JobSetup setup = run_in(dir);
  if (on_a_file) {
    setup.output_file = dir.path() + "/shown";
  }
  Runs runs;
  const auto start = Clock::now();
  for (; runs.count < count && Clock::now() - start < limit; ++runs.count) {
    dir.write("IN.TXT", "@X0Fa\r\n");
    ::unlink((dir.path() + "/IN.NEW").c_str());
    PtyJob job(terminal, setup);
    EXPECT_TRUE(job.started() && job.pump_until([&] { return job.end().has_value(); }, 10s));
    EXPECT_EQ(job.end().value_or(testkit::JobEnd{}).status, 0);
  }
  runs.took = Clock::now() - start;
  EXPECT_TRUE(same_settings(terminal.settings(), before));
  EXPECT_EQ(terminal.next_reader_gets(), "");
  if (!on_a_file) {
    EXPECT_TRUE(asks_nothing(terminal.shown()));
  }
  return runs;
}

// At a terminal that answers nothing a run takes no longer than with its
// output on a file: fifty take well under a second here. The bound allows
// for a loaded machine; the figures are printed.
TEST(TerminalInputTime, RunsAtASilentTerminalTakeNoLongerThanWithOutputOnAFile) {
  if (!PseudoTerminal().opened() || !entries().compiled()) {
    GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
  }
  constexpr int count = 50;
  constexpr auto limit = 5s;
  const Runs on_a_file = runs_in_a_row(count, true, limit);
  const Runs at_the_terminal = runs_in_a_row(count, false, limit);
  std::cout << count << " runs: " << ms_of(on_a_file.took) << " ms with output on a file, "
            << ms_of(at_the_terminal.took) << " ms at the terminal\n";
  RecordProperty("file_ms", std::to_string(ms_of(on_a_file.took)));
  RecordProperty("terminal_ms", std::to_string(ms_of(at_the_terminal.took)));
  EXPECT_EQ(at_the_terminal.count, count) << "only these ran within " << ms_of(limit) << " ms";
  EXPECT_LT(at_the_terminal.took, limit);
  EXPECT_LT(at_the_terminal.took, 2 * on_a_file.took + 500ms);
}

// A run at the terminal, traced: no read of the terminal, by any of its
// descriptors (standard input, output and error, and any opened on its
// name or on /dev/tty), and no change of its settings or its input.
TEST(TerminalInputTrace, ARunNeitherReadsTheTerminalNorSetsIt) {
  if (const std::string why = why_strace_cannot_count(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ScratchDir dir;
  dir.write("IN.TXT", "@X0Fa\r\n");
  PseudoTerminal terminal;
  if (!terminal.opened() || !entries().compiled()) {
    GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
  }
  terminal.answer_as({.answers = true});
  testkit::JobSetup setup = run_in(dir);
  // A build with AddressSanitizer cannot look for leaks under a tracer, and
  // would end with status 1 for it.
  setup.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  const std::string log = dir.path() + "/.strace";
  setup.argv.insert(setup.argv.begin(), {"strace", "-f", "-qq", "-y", "-o", log, "-e",
                                         "trace=read,readv,pread64,ioctl"});
  PtyJob job(terminal, setup);
  ASSERT_TRUE(job.started());
  ASSERT_TRUE(job.pump_until([&] { return job.end().has_value(); }, 20s));
  EXPECT_EQ(job.end()->status, 0);
  // strace -y names each descriptor's file: read(0</dev/pts/3>, ...
  const std::regex call(R"(^(?:\d+ +)?(read|readv|pread64|ioctl)\(\d+<([^>]*)>(.*)$)");
  // A change of the settings, keys put in, or the input thrown away.
  const std::regex change(R"(\b(TCSETS\w*|TCSETA\w*|TIOCSTI|TCFLSH)\b)");
  std::string reads;
  std::string changes;
  bool read_the_input = false;
  std::ifstream lines(log);
  ASSERT_TRUE(lines) << "strace wrote no log";
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (!std::regex_search(line, parts, call)) {
      continue;
    }
    const std::string file = parts[2];
    read_the_input = read_the_input || (parts[1] == "read" && file.ends_with("/IN.TXT"));
    if (file != terminal.slave_name() && file != "/dev/tty") {
      continue;
    }
    if (parts[1] != "ioctl") {
      reads += line + "\n";
    } else if (std::regex_search(line, change)) {
      changes += line + "\n";
    }
  }
  EXPECT_TRUE(read_the_input) << "the log shows no read of the input: nothing was traced";
  EXPECT_EQ(reads, "");
  EXPECT_EQ(changes, "");
  EXPECT_TRUE(asks_nothing(terminal.shown()));
}

}  // namespace
}  // namespace morvalin::e2e
