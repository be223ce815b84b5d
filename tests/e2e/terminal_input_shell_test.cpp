// The built program run from a shell at a real terminal (a tmux pane):
// runs side by side at one terminal, runs one after another with keys
// typed during them, and a run stopped and continued in the background. The terminal's settings
// stay as the shell had them, its input holds what was typed and nothing else, and the program asks
// the terminal nothing.

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "e2e/held_input.h"
#include "e2e/pane_scripts.h"
#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/console_bytes.h"
#include "testkit/terminal_settings.h"
#include "testkit/tmux_pane.h"

namespace morvalin::e2e {
namespace {

using namespace std::chrono_literals;
using testkit::same_settings;
using testkit::TmuxPane;
using TerminalInputShell = testkit::TmuxTest;

// What a program sends to ask a terminal something: where the cursor
// stands (u7 of the pane's terminal type), what the terminal is (u9), and
// the request for the secondary attributes.
constexpr std::array<std::string_view, 3> requests = {"\x1b[6n", "\x1b[c", "\x1b[>c"};

// Waits up to a minute for the file a script writes at its end.
std::optional<std::string> wait_long_for_file(const std::string& path) {
  std::optional<std::string> bytes;
  for (int tries = 0; tries < 6 && !bytes; ++tries) {
    bytes = wait_for_file(path);
  }
  return bytes;
}

// What the pane's recording holds once `last` has reached it (it is written
// a little after the pane shows it); all of it after ten seconds.
std::string recorded(const std::string& file, std::string_view last) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  std::string bytes = read_file(file).value_or("");
  while (bytes.find(last) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
    bytes = read_file(file).value_or("");
  }
  return bytes;
}

// Waits for the shell's prompt on the last row written, below a row that
// holds `text`: where the rows fall is the program's screen form's own.
::testing::AssertionResult prompt_below(TmuxPane& pane, std::string_view text) {
  const bool shown = pane.wait_for([&](const testkit::Rows& rows) {
    const auto last = std::find_if(rows.rbegin(), rows.rend(),
                                   [](const std::string& row) { return !row.empty(); });
    const auto line = std::find_if(last, rows.rend(), [&](const std::string& row) {
      return row.find(text) != std::string::npos;
    });
    return last != rows.rend() && *last == "$" && line != rows.rend();
  });
  if (shown) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no prompt below " << text << ":\n"
                                       << ::testing::PrintToString(pane.screen());
}

// The README's recipe for four runs at a time, ten rounds of it at one
// terminal, eight files a round: the settings are as the shell had them,
// nothing is left in the terminal's input and the terminal is asked nothing.
TEST_F(TerminalInputShell, RunsSideBySideLeaveTheTerminalAsTheyFoundIt) {
  ScratchDir dir;
  dir.make_dir("bin");
  place_program(dir, "bin/morvalin");
  for (const char* area : {"AREA1", "AREA2", "AREA3", "AREA4"}) {
    for (const char* name : {"NEWS", "RULES"}) {
      dir.write(std::string(area) + "/" + name + ".TXT", "@X0F" + std::string(name) + "\r\n");
    }
  }
  // Nothing reaches the pane between the start of the recording and the
  // first round. What waits in the input after the rounds is read without
  // waiting for a whole line.
  const std::string script =
      "printf '\\033[H\\033[2J'\nPATH=$PWD/bin:$PATH\nstty -g > before\n"
      "while [ ! -e go ]; do sleep 0.02; done\n"
      "for round in 1 2 3 4 5 6 7 8 9 10; do\n"
      "  rm -f AREA*/*.NEW\n"
      "  printf '%s\\0' AREA*/*.TXT | xargs -0 -n 1 -P 4 morvalin\n"
      "  echo $? >> statuses\n"
      "done\n"
      "echo rounds done\nstty -g > after\nstty -icanon min 0 time 2\ncat > left\nstty \"$(cat "
      "before)\"\n"
      "echo done > status\nexec sh -i\n";
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(pane.start(script));
  ASSERT_TRUE(wait_for_file(dir.path() + "/before").has_value());
  ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
  const auto start = std::chrono::steady_clock::now();
  dir.write("go", "");
  ASSERT_EQ(wait_long_for_file(dir.path() + "/status"), "done\n");
  const auto took = std::chrono::steady_clock::now() - start;
  std::cout << "10 rounds of 8 runs, 4 at a time: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_EQ(read_file(dir.path() + "/statuses"), "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_EQ(read_file(dir.path() + "/left"), "");
  EXPECT_EQ(pane.input_waiting(), 0);
  EXPECT_EQ(read_file(dir.path() + "/AREA3/RULES.NEW"), "RULES\r\n");
  const std::string shown = recorded(dir.path() + "/shown", "rounds done");
  EXPECT_NE(shown.find(expected::line::success), std::string::npos) << "nothing recorded";
  for (const std::string_view request : requests) {
    EXPECT_EQ(shown.find(request), std::string::npos)
        << ::testing::PrintToString(std::string(request)) << " sent";
  }
  // Well under a second a round, with time to spare on a loaded machine.
  EXPECT_LT(took, 10s);
}

// Twenty runs in a row from a shell script, each held on its input while
// the test types and pastes: what was typed across the runs, erasures
// included, reaches the shell's next read exactly, the terminal's settings
// are the shell's, and the terminal is asked nothing.
TEST_F(TerminalInputShell, TwentyRunsLeaveEveryKeyTypedForTheNextReader) {
  ScratchDir dir;
  place_program(dir, "morvalin");
  const std::string script =
      "printf '\\033[H\\033[2J'\nstty -g > before\n"
      "for run in $(seq 1 20); do\n"
      "  while [ ! -e go$run ]; do sleep 0.01; done\n"
      "  rm -f IN.NEW\n  ./morvalin IN.TXT\n  echo $? >> statuses\n"
      "done\n"
      "stty -g > after\nIFS= read -r line\nprintf '%s\\n' \"$line\" > typed\n"
      "echo done > status\nexec sh -i\n";
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(pane.start(script));
  ASSERT_TRUE(wait_for_file(dir.path() + "/before").has_value());
  ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
  std::string paste;
  for (int n = 0; paste.size() < 500; ++n) {
    paste += "pasted-" + std::to_string(n) + " ";
  }
  // What is typed during which run: a word erased in the run after it.
  const auto keys_of_run = [&](int run) -> std::vector<std::string> {
    switch (run) {
      case 2:
        return {"abc"};
      case 5:
        return {"def"};
      case 9:
        return {"yes"};
      case 10:
        return {"BSpace", "BSpace", "BSpace", "no"};
      case 14:
        return {"--", "-ghi"};  // not an option of send-keys
      case 19:
        return {"Enter"};
      default:
        return {};
    }
  };
  for (int run = 1; run <= 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove(dir.path() + "/IN.TXT");
    HeldInput input(dir);
    ASSERT_TRUE(input.held()) << "no input FIFO, or its first line was not taken";
    dir.write("go" + std::to_string(run), "");
    ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) { return input.taken(); }));
    if (run == 7) {
      pane.paste(paste);
    } else if (const std::vector<std::string> keys = keys_of_run(run); !keys.empty()) {
      pane.send_keys(keys);
    }
    ASSERT_TRUE(input.feed("world\r\n"));
    input.end();
    ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) {
      const std::string statuses = read_file(dir.path() + "/statuses").value_or("");
      return std::count(statuses.begin(), statuses.end(), '\n') == run;
    }));
  }
  ASSERT_EQ(wait_long_for_file(dir.path() + "/status"), "done\n");
  EXPECT_EQ(read_file(dir.path() + "/typed"), "abcdef" + paste + "no-ghi\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_EQ(pane.input_waiting(), 0);
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
  const std::string shown = recorded(dir.path() + "/shown", "-ghi");
  for (const std::string_view request : requests) {
    EXPECT_EQ(shown.find(request), std::string::npos)
        << ::testing::PrintToString(std::string(request)) << " sent";
  }
}

// Ctrl-Z, then bg, in bash with job control (without line editing, whose
// own control sequences would go to the terminal): the shell reads exactly
// the line typed while the job runs in the background, the job's last
// message comes as a plain line, and the terminal's settings are the
// shell's throughout.
TEST_F(TerminalInputShell, RunContinuedInTheBackgroundLeavesTheKeysToTheShell) {
  if (testkit::run_command({"bash", "-c", "true"}).status != 0) {
    GTEST_SKIP() << "bash is not installed";
  }
  ScratchDir dir;
  HeldInput input(dir);
  ASSERT_TRUE(input.held()) << "no input FIFO, or its first line was not taken";
  place_program(dir, "morvalin");
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(
      pane.start("printf '\\033[H\\033[2J'\nexec bash --norc --noprofile --noediting -i\n"));
  ASSERT_TRUE(pane.wait_for_row(0, "$"));
  termios shell{};
  ASSERT_TRUE(pane.settings(&shell));
  pane.send_keys({"./morvalin IN.TXT", "Enter"});
  ASSERT_TRUE(pane.wait_for_row(2, expected::line::notice));
  // Stopped once it has read the first line and waits for more.
  ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) { return input.taken(); }));
  pane.send_keys({"C-z"});
  ASSERT_TRUE(prompt_below(pane, "Stopped"));
  ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
  pane.send_keys({"bg", "Enter"});
  ASSERT_TRUE(prompt_below(pane, "./morvalin IN.TXT &"));
  const std::string typed = "printf '%s\\n' 'typed during the run' > typed";
  pane.send_keys({typed, "Enter"});
  EXPECT_EQ(wait_for_file(dir.path() + "/typed"), "typed during the run\n");
  ASSERT_TRUE(input.feed("world\r\n"));
  input.end();
  pane.send_keys({"wait %1; echo $? > status", "Enter"});
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
  termios after{};
  ASSERT_TRUE(pane.settings(&after));
  EXPECT_TRUE(same_settings(after, shell));
  EXPECT_EQ(pane.input_waiting(), 0);
  // What went to the terminal from bg on: the shell's lines and the job's.
  // The shell tells of the job's end after the job's own last line.
  const std::string shown = recorded(dir.path() + "/shown", "Done");
  EXPECT_NE(shown.find(expected::line::success), std::string::npos)
      << ::testing::PrintToString(shown);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << ::testing::PrintToString(shown);
}

// With the terminal set to stop a job in the background that writes
// (stty tostop), the job is stopped at its last message, as any job is, and
// writes it once brought back with fg.
TEST_F(TerminalInputShell, RunInTheBackgroundStopsAtItsMessageWhereTheTerminalSaysSo) {
  if (testkit::run_command({"bash", "-c", "true"}).status != 0) {
    GTEST_SKIP() << "bash is not installed";
  }
  ScratchDir dir;
  HeldInput input(dir);
  ASSERT_TRUE(input.held()) << "no input FIFO, or its first line was not taken";
  place_program(dir, "morvalin");
  TmuxPane pane(dir.path(), 80, 25);
  ASSERT_TRUE(pane.start(
      "printf '\\033[H\\033[2J'\nstty tostop\nexec bash --norc --noprofile --noediting -i\n"));
  ASSERT_TRUE(pane.wait_for_row(0, "$"));
  pane.send_keys({"./morvalin IN.TXT", "Enter"});
  ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) { return input.taken(); }));
  pane.send_keys({"C-z"});
  ASSERT_TRUE(prompt_below(pane, "Stopped"));
  pane.send_keys({"bg", "Enter"});
  ASSERT_TRUE(prompt_below(pane, "./morvalin IN.TXT &"));
  ASSERT_TRUE(input.feed("world\r\n"));
  input.end();
  // The job reads the rest, writes the file and stops at its message.
  ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) {
    return read_file(dir.path() + "/IN.NEW") == "hello\r\nworld\r\n";
  }));
  pane.send_keys({"jobs", "Enter"});
  ASSERT_TRUE(prompt_below(pane, "Stopped"));
  const testkit::Rows stopped = pane.screen();
  EXPECT_EQ(std::find(stopped.begin(), stopped.end(), expected::line::success), stopped.end())
      << "written while in the background";
  pane.send_keys({"fg; echo $? > status", "Enter"});
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_TRUE(prompt_below(pane, expected::line::success));
}

}  // namespace
}  // namespace morvalin::e2e
