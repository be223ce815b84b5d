// The built program at a real terminal: run from a shell in a tmux pane of a
// private tmux server, and read back from the pane's screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/pane_scripts.h"
#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/console_bytes.h"
#include "testkit/terminal_settings.h"
#include "testkit/tmux_pane.h"

namespace morvalin::e2e {
namespace {

using testkit::Rows;
using testkit::run_command;
using testkit::same_settings;
using testkit::shell_quoted;
using testkit::TmuxPane;
// Every test here runs at a tmux pane.
using Terminal = testkit::TmuxTest;

// The state of a terminal that nothing has switched into another mode; the
// scrolling region is the whole pane of 25 rows.
constexpr std::string_view plain_modes =
    "region 0-24 cursor 1 insert 0 origin 0 wrap 1 alternate 0 keypad 0 0\n";

// A script for the pane's shell: a cleared screen, the lines `before`, the
// command (its exit status goes to the file "status"), then an interactive
// shell. With no lines before it the command starts with the cursor on row 1,
// and the run starts on row 2: a terminal that is never asked where its
// cursor stands can keep every row of the text area but the first.
std::string shell_script(const std::string& before, const std::string& command) {
  return "printf '\\033[H\\033[2J'\n" + before + command +
         "\necho $? > status\n"
         "exec sh -i\n";
}

const std::string& banner = expected::line::banner;
const std::string& notice = expected::line::notice;
const std::string& success = expected::line::success;

// A screen of 25 rows: the given rows from the top, the rest blank.
Rows from_top(Rows rows) {
  rows.resize(25);
  return rows;
}

// The numbers first..last, one a row, as seq prints them.
Rows numbers(int first, int last) {
  Rows rows;
  for (int n = first; n <= last; ++n) {
    rows.push_back(std::to_string(n));
  }
  return rows;
}

Rows joined(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Terminal, RunStartedOnTheLastRowKeepsItAndLeavesTheShellBelowTheLastMessage) {
  // 30 numbers fill the screen and leave the cursor on its last row, which
  // then gets a text of its own; the cursor goes back to its first column.
  const struct {
    int columns;
    Rows after_run;
  } cases[] = {
      {80, joined(numbers(12, 30), {banner, notice, "", success, "$", "LAST"})},
      {40, joined(numbers(14, 30), {banner.substr(0, 40), banner.substr(40), notice.substr(0, 39),
                                    notice.substr(40), "", success, "$", "LAST"})},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("BULLETIN.TXT", "@X0Fhello\r\nworld\r\n");
    TmuxPane pane(dir.path(), c.columns, 25);
    ASSERT_TRUE(
        pane.start(shell_script("seq 1 30\nprintf 'LAST\\r'\n", program() + " BULLETIN.TXT")));
    ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n") << c.columns;
    EXPECT_TRUE(pane.wait_for_row(23, "$")) << "no prompt on row 24 at " << c.columns << " columns";
    EXPECT_EQ(pane.screen(), c.after_run) << c.columns;
    EXPECT_EQ(pane.modes(), plain_modes) << c.columns;
    EXPECT_EQ(read_file(dir.path() + "/BULLETIN.NEW"), "hello\r\nworld\r\n");

    // Output after the run scrolls the whole screen: the last row moves up.
    pane.send_keys({"echo; echo; echo AFTER", "Enter"});
    const Rows tail = {success, "$ echo; echo; echo AFTER", "LAST", "", "AFTER", "$"};
    EXPECT_TRUE(pane.wait_for([&](const Rows& rows) {
      return Rows(rows.end() - 6, rows.end()) == tail;
    })) << c.columns
        << " columns:\n"
        << ::testing::PrintToString(pane.screen());
  }
}

TEST_F(Terminal, KeyWaitAfterAnUntrappedFailureReadsOneKey) {
  ScratchDir dir;
  // The lines before the over-long one stay buffered; with a file-size limit
  // of 0 the end of run cannot write them out.
  dir.write("LONG.TXT", "one\r\ntwo\r\nthree\r\n" + std::string(40000, 'x') + "\r\nfour\r\n");
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(pane.start(shell_script("", "(ulimit -f 0; exec " + program() + " LONG.TXT)")));
  const std::string& prompt = expected::line::key_wait;
  ASSERT_TRUE(pane.wait_for_row(8, prompt));
  Rows shown = pane.screen();
  const std::regex report(
      "Disk full in line 2 of module MORVALIN at address [0-9A-F]{4}:[0-9A-F]{4}");
  EXPECT_TRUE(std::regex_match(shown[6], report)) << shown[6];
  shown[6] = "(report)";
  EXPECT_EQ(shown, from_top({"", banner, notice, "", expected::line::catch_all, "", "(report)", "",
                             prompt}));
  // The program waits for the key; it is sent once the terminal is set for it,
  // since a key typed earlier would be discarded as typed ahead.
  ASSERT_TRUE(pane.wait_for([&](const Rows&) { return pane.takes_single_keys(); }));
  EXPECT_EQ(read_file(dir.path() + "/status"), std::nullopt);
  pane.send_keys({"q"});
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "1\n");
  // The shell's prompt follows on the next row; the key was taken by the
  // program, not left for the shell.
  EXPECT_TRUE(pane.wait_for_row(9, "$"));
  EXPECT_EQ(pane.modes(), plain_modes);
  EXPECT_EQ(read_file(dir.path() + "/LONG.NEW"), "");
}

TEST_F(Terminal, EscapeInTheCommandTailShowsAsItsGlyphAndChangesNothing) {
  // The escape sequences would clear the screen and switch to the line-drawing
  // character set, were they sent to the terminal.
  const struct {
    std::string lang;
    std::string glyph;
  } cases[] = {{"C.UTF-8", "\xe2\x86\x90"}, {"", "<"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    TmuxPane pane(dir.path(), 80, 25);
    ASSERT_TRUE(pane.start(
        shell_script("echo before\n", program() + " \"$(printf 'kybd:\\033[2J\\033(0')\""),
        c.lang));
    ASSERT_EQ(wait_for_file(dir.path() + "/status"), "1\n") << c.lang;
    pane.send_keys({"echo qx", "Enter"});
    EXPECT_TRUE(pane.wait_for_row(7, "qx"));
    const std::string name = "KYBD:" + c.glyph + "[2J" + c.glyph + "(0";
    EXPECT_EQ(pane.screen(), from_top({"before", banner, notice, "",
                                       expected::line::overwrite_start + name +
                                           expected::line::overwrite_after_base,
                                       expected::line::overwrite_end, "$ echo qx", "qx", "$"}))
        << "locale " << c.lang;
    EXPECT_EQ(pane.modes(), plain_modes) << c.lang;
  }
}

// A command that runs the program with the arguments (shell words), with its
// process number in the file "pid"; the terminal's settings go to the files
// "before" and "after". The shell itself catches the interrupt key, so that
// the program meets it with the default action.
std::string signalled_command(const std::string& setup, const std::string& args) {
  return "trap : INT\nstty -g > before\nsh -c 'echo $$ > pid; " + setup + "exec \"$0\" \"$@\"' " +
         program() + " " + args + "\ns=$?\nstty -g > after\n(exit $s)";
}

// The program's process, once it has written its number.
pid_t program_pid(const ScratchDir& dir) {
  const auto pid = wait_for_file(dir.path() + "/pid");
  return pid ? static_cast<pid_t>(std::stol(*pid)) : -1;
}

// A FIFO as the input, kept open for writing by the test.
int input_fifo(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir.path() + "/" + name;
  if (::mkfifo(path.c_str(), 0644) != 0) {
    return -1;
  }
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

bool feed(int fifo, std::string_view bytes) {
  return ::write(fifo, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// IN.TXT as a FIFO holding its first line, "@X0Fhello": the run waits for
// the rest, which the test feeds before it closes the FIFO. -1 when the FIFO
// cannot be made or does not take the line.
int held_input(const ScratchDir& dir) {
  const int fifo = input_fifo(dir, "IN.TXT");
  if (fifo >= 0 && !feed(fifo, "@X0Fhello\r\n")) {
    ::close(fifo);
    return -1;
  }
  return fifo;
}

// Whether the row that shows exactly `text` is in the terminal's default
// colours. The pane's capture marks only changes of colour, so the last
// change before that row decides.
bool shown_in_default_colours(TmuxPane& pane, const std::string& text) {
  std::string before;
  for (const std::string& row : pane.screen_with_colours()) {
    if (row == text) {
      const auto last_of = [&](std::initializer_list<const char*> sequences) {
        std::size_t last = 0;  // one past the place, 0 for none
        for (const char* sequence : sequences) {
          if (const std::size_t at = before.rfind(sequence); at != std::string::npos) {
            last = std::max(last, at + 1);
          }
        }
        return last;
      };
      return last_of({"\x1b[39m", "\x1b[49m", "\x1b[0m", "\x1b[m"}) >=
             last_of({"\x1b[37m", "\x1b[40m"});
    }
    before += row + "\n";
  }
  return false;
}

// After SIGTERM has ended the program: its status, the terminal's settings as
// they were, the shell's prompt on row `prompt_row` (from 0), plain modes,
// and text typed afterwards in the terminal's own colours.
void expect_terminal_restored(TmuxPane& pane, const ScratchDir& dir, std::size_t prompt_row) {
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "143\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_TRUE(pane.wait_for_row(prompt_row, "$"));
  EXPECT_EQ(pane.modes(), plain_modes);
  pane.send_keys({"echo AFTER", "Enter"});
  ASSERT_TRUE(pane.wait_for_row(prompt_row + 1, "AFTER"));
  EXPECT_TRUE(shown_in_default_colours(pane, "AFTER"))
      << ::testing::PrintToString(pane.screen_with_colours());
}

// The program run by signalled_command on IN.TXT held open (held_input),
// from the pane's shell, once it shows its banner: the FIFO in `fifo`, the
// program's process in `pid`.
void start_held_run(const ScratchDir& dir, TmuxPane& pane, int& fifo, pid_t& pid) {
  fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  ASSERT_TRUE(pane.start(shell_script("", signalled_command("", "IN.TXT"))));
  pid = program_pid(dir);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pane.wait_for_row(2, notice));
}

TEST_F(Terminal, TerminationDuringARunPutsTheTerminalBack) {
  ScratchDir dir;
  TmuxPane pane(dir.path(), 80, 25);
  int fifo = -1;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(start_held_run(dir, pane, fifo, pid));
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(wait_for_file(dir.path() + "/status").has_value());
  ::close(fifo);
  // The program ends by the signal's own action, which the shell reports.
  EXPECT_TRUE(pane.wait_for_row(5, "$"));
  EXPECT_EQ(pane.screen(), from_top({"", banner, notice, "", "Terminated", "$"}));
  expect_terminal_restored(pane, dir, 5);
}

TEST_F(Terminal, TerminationDuringTheKeyWaitPutsTheTerminalBack) {
  ScratchDir dir;
  dir.write("LONG.TXT", "one\r\n" + std::string(40000, 'x') + "\r\n");
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(pane.start(shell_script("", signalled_command("ulimit -f 0; ", "LONG.TXT"))));
  const pid_t pid = program_pid(dir);
  ASSERT_GT(pid, 0);
  const std::string& prompt = expected::line::key_wait;
  ASSERT_TRUE(pane.wait_for_row(8, prompt));
  ASSERT_TRUE(pane.wait_for([&](const Rows&) { return pane.takes_single_keys(); }));
  ::kill(pid, SIGTERM);
  // The shell reports the signal on the row after the key-wait prompt, and
  // its prompt follows.
  EXPECT_TRUE(pane.wait_for_row(9, "Terminated"));
  expect_terminal_restored(pane, dir, 10);
}

TEST_F(Terminal, InterruptKeyDuringARunIsNotActedOn) {
  ScratchDir dir;
  TmuxPane pane(dir.path(), 80, 25);
  int fifo = -1;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(start_held_run(dir, pane, fifo, pid));
  pane.send_keys({"C-c"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(feed(fifo, "world@X07\r\n"));
  ::close(fifo);
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  // The terminal echoes the key where the cursor stands.
  EXPECT_TRUE(pane.wait_for_row(5, "$"));
  EXPECT_EQ(pane.screen(), from_top({"", banner, notice, "", "^C" + success, "$"}));
}

// Keys typed during a run are the terminal's, as with any program: it echoes
// them where the cursor stands, and the shell after the run reads them as
// typed, here a command it runs. The run changes no setting.
TEST_F(Terminal, KeysTypedDuringARunAreEchoedAndReachTheShell) {
  ScratchDir dir;
  TmuxPane pane(dir.path(), 80, 25);
  int fifo = -1;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(start_held_run(dir, pane, fifo, pid));
  const std::string typed = "echo TYPED";
  pane.send_keys({typed, "Enter"});
  ASSERT_TRUE(pane.wait_for_row(4, typed));
  ASSERT_TRUE(pane.wait_for(
      [&](const Rows&) { return pane.input_waiting() >= static_cast<int>(typed.size() + 1); }));
  ::close(fifo);
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_TRUE(pane.wait_for_row(7, "$"));
  EXPECT_EQ(pane.screen(), from_top({"", banner, notice, "", typed, success, "$ TYPED", "$"}));
}

// A resize during a run: the last message is drawn in the new text area,
// and the whole screen of the new size scrolls afterwards.
TEST_F(Terminal, ResizeDuringARunLeavesTheWholeNewScreenScrolling) {
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(pane.start(shell_script("", program() + " IN.TXT")));
  ASSERT_TRUE(pane.wait_for_row(2, notice));
  ASSERT_TRUE(pane.resize(120, 50));
  ASSERT_TRUE(pane.wait_for([&](const Rows&) { return pane.terminal_rows() == 50; }));
  ASSERT_TRUE(feed(fifo, "world\r\n"));
  ::close(fifo);
  ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_TRUE(pane.wait_for_row(5, "$"));
  Rows after = {"", banner, notice, "", success, "$"};
  after.resize(50);
  EXPECT_EQ(pane.screen(), after);
  EXPECT_EQ(pane.scroll_region(), "0 49\n");
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
}

// In an interactive `shell` in the pane: the program, run as a job on
// IN.TXT, shows its banner and is stopped with Ctrl-Z.
void stop_a_job(const ScratchDir& dir, TmuxPane& pane, const std::string& shell) {
  place_program(dir, "morvalin");
  ASSERT_TRUE(pane.start("printf '\\033[H\\033[2J'\nexec " + shell + "\n"));
  ASSERT_TRUE(pane.wait_for_row(0, "$"));
  pane.send_keys({"./morvalin IN.TXT", "Enter"});
  ASSERT_TRUE(pane.wait_for_row(2, notice));
  pane.send_keys({"C-z"});
}

// Ctrl-Z in a shell with job control: while the job is stopped the shell has
// the whole screen in its own colours; after fg the program takes the screen
// up below the shell's lines. The terminal echoes the key as it does for any
// program.
TEST_F(Terminal, SuspendAndResumeGiveTheShellItsScreen) {
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_NO_FATAL_FAILURE(stop_a_job(dir, pane, "sh -i"));
  ASSERT_TRUE(pane.wait_for_row(5, "$"));
  EXPECT_EQ(pane.modes(), plain_modes);
  pane.send_keys({"echo AFTER", "Enter"});
  ASSERT_TRUE(pane.wait_for_row(6, "AFTER"));
  EXPECT_TRUE(shown_in_default_colours(pane, "AFTER"))
      << ::testing::PrintToString(pane.screen_with_colours());
  pane.send_keys({"fg; echo $? > status", "Enter"});
  ASSERT_TRUE(pane.wait_for_row(8, "./morvalin IN.TXT"));
  ASSERT_TRUE(feed(fifo, "world\r\n"));
  ::close(fifo);
  ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_TRUE(pane.wait_for_row(10, "$"));
  EXPECT_EQ(pane.screen(),
            from_top({"$ ./morvalin IN.TXT", banner, notice, "",
                      "^Z[1] + Stopped                    ./morvalin IN.TXT", "$ echo AFTER",
                      "AFTER", "$ fg; echo $? > status", "./morvalin IN.TXT", success, "$"}));
  EXPECT_EQ(pane.modes(), plain_modes);
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
}

// Ctrl-Z, then bg, in an interactive bash: the run, continued in the
// background, leaves the terminal to the shell. The settings the shell has
// at its prompt never change while the job runs and ends, and the job's last
// message goes out as a plain line, as from any job in the background: no
// control sequence, nothing drawn elsewhere on the screen.
TEST_F(Terminal, RunContinuedInTheBackgroundLeavesTheTerminalToTheShell) {
  if (run_command({"bash", "-c", "true"}).status != 0) {
    GTEST_SKIP() << "bash is not installed";
  }
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_NO_FATAL_FAILURE(stop_a_job(dir, pane, "bash --norc --noprofile -i"));
  ASSERT_TRUE(pane.wait_for_row(6, "$"));
  pane.send_keys({"bg", "Enter"});
  ASSERT_TRUE(pane.wait_for_row(8, "$"));
  Rows at_prompt = pane.screen();
  termios shell{};
  ASSERT_TRUE(pane.settings(&shell));
  ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
  // The settings while the job waits in the background, reads the rest of
  // its input and ends.
  bool kept = true;
  const auto watch = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      termios now{};
      kept = pane.settings(&now) && same_settings(now, shell) && kept;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  watch(std::chrono::milliseconds(300));
  ASSERT_TRUE(feed(fifo, "world\r\n"));
  ::close(fifo);
  watch(std::chrono::milliseconds(1500));
  EXPECT_TRUE(kept) << "the settings changed under the shell";
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
  // The terminal's output processing makes the line feed CR LF.
  EXPECT_EQ(read_file(dir.path() + "/shown"), success + "\r\r\n");
  at_prompt[8] = "$ " + success;
  EXPECT_EQ(pane.screen(), at_prompt);
  EXPECT_EQ(pane.modes(), plain_modes);
  // The job ended as a run does.
  pane.send_keys({"wait %1; echo status $?", "Enter"});
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) {
    return std::find(rows.begin(), rows.end(), "status 0") != rows.end();
  })) << ::testing::PrintToString(pane.screen());
}

// The screen form as every terminal type that has what it needs takes it:
// the banner below the command line, the last row kept, rows cut at the
// width, the terminal restored.
TEST_F(Terminal, ScreenFormUnderEachTerminalType) {
  const Rows at_40 =
      joined(numbers(14, 30), {banner.substr(0, 40), banner.substr(40), notice.substr(0, 39),
                               notice.substr(40), "", success, "$", "LAST"});
  const Rows at_80 = joined(numbers(12, 30), {banner, notice, "", success, "$", "LAST"});
  for (const char* type : {"vt100", "linux", "screen", "xterm-256color"}) {
    for (const int columns : {80, 40}) {
      SCOPED_TRACE(std::string(type) + " at " + std::to_string(columns) + " columns");
      ScratchDir dir;
      dir.write("BULLETIN.TXT", "@X0Fhello\r\nworld\r\n");
      TmuxPane pane(dir.path(), columns, 25);
      ASSERT_TRUE(pane.start(
          shell_script("export TERM=" + std::string(type) + "\nseq 1 30\nprintf 'LAST\\r'\n",
                       program() + " BULLETIN.TXT")));
      ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
      EXPECT_TRUE(pane.wait_for_row(23, "$"));
      EXPECT_EQ(pane.screen(), columns == 80 ? at_80 : at_40);
      EXPECT_EQ(pane.modes(), plain_modes);
      EXPECT_EQ(read_file(dir.path() + "/BULLETIN.NEW"), "hello\r\nworld\r\n");
    }
  }
}

// A terminal the screen form cannot drive gets exactly the bytes a
// redirected standard output gets, and is not asked where its cursor is.
// The terminal's own output processing is switched off for the run, so that
// the pane receives the program's bytes as they are.
TEST_F(Terminal, TerminalsWithoutWhatTheScreenFormNeedsGetTheStreamForm) {
  const std::string expected_bytes = expected::banner + expected::success;
  for (const char* setting : {"export TERM=dumb", "unset TERM", "export TERM=morvalin-unknown"}) {
    SCOPED_TRACE(setting);
    ScratchDir dir;
    dir.write("BULLETIN.TXT", "@X0Fhello\r\n");
    TmuxPane pane(dir.path(), 80, 25);
    // Nothing reaches the pane between the start of the recording and the
    // program's first byte.
    const std::string script =
        std::string(setting) + "\nstty -opost\nwhile [ ! -e go ]; do sleep 0.02; done\n" +
        program() + " BULLETIN.TXT\necho $? > status\nstty opost\nexec sh -i\n";
    ASSERT_TRUE(pane.start(script));
    ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
    dir.write("go", "");
    ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
    EXPECT_TRUE(pane.wait_for_row(4, "$"));
    // What follows the program's bytes is the shell's prompt.
    const std::string shown = read_file(dir.path() + "/shown").value_or("");
    EXPECT_EQ(shown.substr(0, expected_bytes.size()), expected_bytes);
    EXPECT_EQ(shown.substr(std::min(shown.size(), expected_bytes.size())), "$ ");
    EXPECT_EQ(pane.modes(), plain_modes);
  }
}

TEST_F(Terminal, NoColourWhenNoColorIsSet) {
  ScratchDir dir;
  dir.write("BULLETIN.TXT", "@X0Fhello\r\n");
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(pane.start(shell_script("export NO_COLOR=1\n", program() + " BULLETIN.TXT")));
  ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_TRUE(pane.wait_for_row(5, "$"));
  EXPECT_EQ(pane.screen(), from_top({"", banner, notice, "", success, "$"}));
  // The capture marks every cell whose colours are not the terminal's own.
  for (const std::string& row : pane.screen_with_colours()) {
    EXPECT_EQ(row.find('\x1b'), std::string::npos) << ::testing::PrintToString(row);
  }
  EXPECT_EQ(pane.modes(), plain_modes);
}

}  // namespace
}  // namespace morvalin::e2e
