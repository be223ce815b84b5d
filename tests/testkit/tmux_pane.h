#pragma once

// A real terminal for a test: a pane of a tmux server of the test's own,
// started on a shell script, whose screen, modes and terminal the test reads
// back; and the fixture of every test that needs one.

#include <gtest/gtest.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "testkit/child_process.h"

namespace morvalin::testkit {

using Rows = std::vector<std::string>;

// Text quoted for the shell.
std::string shell_quoted(const std::string& text);

// A tmux server of its own, on a socket in `folder`, with one pane of
// `columns` by `rows`; the server goes with the object.
class TmuxPane {
 public:
  TmuxPane(const std::string& folder, int columns, int rows);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Starts the pane on the shell script, written to run.sh in the folder and
  // run there, with nothing of the test's environment but PATH, the
  // terminal type "screen" and the given locale (none when empty).
  bool start(const std::string& script, const std::string& lang = "C.UTF-8");

  // The pane's rows, trailing blanks cut.
  Rows screen();
  // Polls the screen until `done` holds for it; false after ten seconds.
  bool wait_for(const std::function<bool(const Rows&)>& done);
  // Polls the screen until its row `row` (from 0) is `text`; on failure the
  // message shows the screen.
  ::testing::AssertionResult wait_for_row(std::size_t row, const std::string& text);
  // The pane's rows with the colours and attributes of their cells, as
  // control sequences.
  Rows screen_with_colours();
  // Every byte that reaches the pane from now on also goes to the file.
  bool record_to(const std::string& file);
  void send_keys(const std::vector<std::string>& keys);
  // Pastes the text into the pane, as a user pastes from the clipboard.
  void paste(const std::string& text);
  // Gives the window, and so the pane, a new size, as a user resizing the
  // terminal's window does.
  bool resize(int columns, int rows);
  // The pane's scrolling region: its top and bottom rows, from 0.
  std::string scroll_region();
  // The pane's terminal modes that a stray control sequence could change.
  std::string modes();

  // The pane's terminal is set to take single keys without echo, as it is
  // while the program waits for a key.
  bool takes_single_keys();
  // The bytes of whole lines typed that wait in the pane's terminal for a
  // reader; -1 when it cannot be asked.
  int input_waiting();
  // The count of rows the pane's terminal gives the programs in it (tmux may
  // pass a resize on to it a moment later).
  int terminal_rows();
  // The pane's terminal's settings; false when they cannot be read.
  bool settings(termios* now);

 private:
  int open_tty();
  ChildResult tmux(std::vector<std::string> args);

  std::string folder_;
  std::string socket_;
  int columns_;
  int rows_;
  bool started_ = false;
};

// The fixture of the tests at a tmux pane: they skip where tmux is not
// installed.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_command({"tmux", "-V"}).status != 0) {
      GTEST_SKIP() << "tmux is not installed";
    }
  }
};

}  // namespace morvalin::testkit
