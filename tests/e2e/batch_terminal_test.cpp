// morvalin-batch with its standard error at a real terminal (a tmux pane):
// the progress line is drawn while the batch runs and gone at its end,
// nothing but text and CR reaches the terminal, and the terminal is never
// read: what is typed during the batch is there for the shell after it.
// (POSIX hosts.)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/batch_run.h"
#include "e2e/held_input.h"
#include "e2e/pane_scripts.h"
#include "e2e/program.h"
#include "testkit/text_of.h"
#include "testkit/tmux_pane.h"

namespace morvalin::e2e {
namespace {

using namespace std::chrono_literals;
using testkit::TmuxPane;
using BatchTerminal = testkit::TmuxTest;

// The command that starts morvalin-batch, quoted for the shell.
std::string batch_command() {
  std::string command;
  for (const std::string& word : program_command(batch_program_path())) {
    command += testkit::text_of(command.empty() ? "" : " ", testkit::shell_quoted(word));
  }
  return command;
}

bool shows(const testkit::Rows& rows, const std::string& text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

// A batch of 3,000 small files (300 under an emulator), one at a time, two of them FIFOs that the
// test holds: the first for a moment, so that the batch has run a while
// before the second, which is held until the pane shows the progress line
// and the test has typed a line (not echoed: the script turns echo off, so
// that the screen holds only what the batch wrote).
TEST_F(BatchTerminal, TheProgressLineIsDrawnAndClearedAndTheTerminalNeverRead) {
  ScratchDir dir;
  // Under an emulator a conversion takes many times as long: a tenth of the
  // files, so that the first held one is reached within the pane's wait.
  const bool emulated = !emulation().empty();
  const int files = emulated ? 300 : 3000;
  const std::string counted = emulated ? "300" : "3,000";
  std::string list;
  for (int n = 0; n < files; ++n) {
    const std::string name = n == files / 3       ? "HOLD1.PCB"
                             : n == files * 2 / 3 ? "HOLD2.PCB"
                                                  : testkit::text_of("F", n, ".PCB");
    if (!name.starts_with("HOLD")) {
      dir.write(name, testkit::text_of("@X0Ffile ", n, "\r\n"));
    }
    list += name + "\n";
  }
  dir.write("list", list);
  HeldInput first(dir, "HOLD1.PCB");
  HeldInput second(dir, "HOLD2.PCB");
  ASSERT_TRUE(first.held() && second.held()) << "no input FIFO, or its first line was not taken";
  const std::string script = testkit::text_of(
      "printf '\\033[H\\033[2J'\nstty -echo\nstty -g > before\n"
      "while [ ! -e go ]; do sleep 0.02; done\n",
      batch_command(),
      " -j1 --from=list\necho $? > status\nstty -g > after\nstty echo\n"
      "IFS= read -r line\nprintf '%s\\n' \"$line\" > typed\nexec sh -i\n");
  TmuxPane pane(dir.path(), 80, 10);
  ASSERT_TRUE(pane.start(script));
  ASSERT_TRUE(wait_for_file(dir.path() + "/before").has_value());
  ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
  dir.write("go", "");

  ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) { return first.taken(); }));
  std::this_thread::sleep_for(300ms);
  first.end();
  ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) { return second.taken(); }));
  EXPECT_TRUE(pane.wait_for([&](const testkit::Rows& rows) {
    return shows(rows, testkit::text_of("of ", counted, " files"));
  })) << ::testing::PrintToString(pane.screen());
  pane.send_keys({"typed during the batch", "Enter"});
  ASSERT_TRUE(pane.wait_for([&](const testkit::Rows&) { return pane.input_waiting() > 0; }));
  second.end();

  ASSERT_EQ(wait_for_file(dir.path() + "/typed"), "typed during the batch\n");
  EXPECT_EQ(read_file(dir.path() + "/status"), "0\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_EQ(pane.input_waiting(), 0);
  EXPECT_EQ(read_file(testkit::text_of(dir.path(), "/F", files - 1, ".NEW")),
            testkit::text_of("file ", files - 1, "\r\n"));
  EXPECT_EQ(read_file(dir.path() + "/HOLD2.NEW"), "hello\r\n");
  // The summary where the progress line stood, nothing of that line left,
  // and the shell's prompt below.
  testkit::Rows expected(10);
  expected[0] = testkit::text_of(counted, " files: ", counted, " converted");
  expected[1] = "$";
  EXPECT_TRUE(pane.wait_for([&](const testkit::Rows& rows) { return rows == expected; }))
      << ::testing::PrintToString(pane.screen());
  const std::string shown = read_file(dir.path() + "/shown").value_or("");
  EXPECT_NE(shown.find(testkit::text_of("of ", counted, " files")), std::string::npos)
      << "no progress line was sent";
  EXPECT_EQ(shown.find('\x1b'), std::string::npos)
      << "a control sequence was sent: " << ::testing::PrintToString(shown);
}

}  // namespace
}  // namespace morvalin::e2e
