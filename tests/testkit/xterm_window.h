#pragma once

// A real xterm for a test: an X server of the test's own (Xvfb, on a display
// number it picks itself) with one xterm window on it, started on a shell
// script; keys and pastes reach it through the X server as a user's own, and
// its screen is read back as xterm prints it.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/child_process.h"
#include "testkit/tmux_pane.h"

namespace morvalin::testkit {

// A screen as xterm prints it: each row's text, trailing blanks cut, and
// each row's colours: the graphic renditions of its cells other than blanks,
// each change given once, as xterm prints them ("0" the terminal's own
// colours, "0;37;40" light grey on black, "0 0;37;40" a row that starts in
// the terminal's colours and goes on in light grey); "" for a blank row.
struct PrintedScreen {
  Rows text;
  Rows colours;
};

// A shell command that has xterm hold `text` as its PRIMARY selection, which
// paste() then pastes.
std::string select_command(const std::string& text);

// A shell command, for the window's script, that has xterm print its screen
// and waits until the print is in (xterm hands each print to a process of
// its own, which would let a second print overtake the first).
inline const std::string print_command = "sh print-screen";

// The X server and the xterm of `columns` by `rows` go with the object.
class XtermWindow {
 public:
  XtermWindow(std::string folder, int columns, int rows);
  ~XtermWindow();
  XtermWindow(const XtermWindow&) = delete;
  XtermWindow& operator=(const XtermWindow&) = delete;

  // Starts the X server and xterm on the shell script, written to run.sh in
  // the folder and run there with nothing of the test's environment but
  // PATH, HOME (the folder), the locale C.UTF-8 and what xterm sets itself
  // (the terminal type xterm); xterm reads no user's resources. False when
  // either does not start or no window shows; the message says why.
  ::testing::AssertionResult start(const std::string& script);

  // Types the text as key presses.
  bool type(const std::string& text);
  // Presses the keys, by their X names ("BackSpace", "Return").
  bool press(const std::vector<std::string>& keys);
  // Clicks the middle button in the window: xterm pastes its PRIMARY
  // selection (select_command).
  bool paste();

  // The next screen printed since the start: by print_command in the
  // script, or by screen(); none when it does not come within ten seconds.
  std::optional<PrintedScreen> next_print();
  // Has xterm print its screen once it has handled every key and click sent
  // before, and returns it (next_print()).
  std::optional<PrintedScreen> screen();
  // Prints the screen until `done` holds for it; false after ten seconds.
  bool wait_for_screen(const std::function<bool(const PrintedScreen&)>& done);

  // Waits for xterm to end, as it does when its script ends; false when it
  // is still running after `seconds`.
  bool wait_for_end(int seconds);

 private:
  std::string start_server();
  // Gives the window the keyboard's focus and the pointer, once.
  bool reach_window();
  ChildResult xdotool(std::vector<std::string> args);

  std::string folder_;
  int columns_;
  int rows_;
  std::string display_;
  std::string window_;
  bool reached_ = false;
  std::size_t prints_ = 0;
  std::unique_ptr<RunningChild> server_;
  std::unique_ptr<RunningChild> xterm_;
};

// The fixture of the tests in an xterm: they skip where xterm, Xvfb or
// xdotool is not installed.
class XtermTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace morvalin::testkit
