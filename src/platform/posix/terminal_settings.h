#pragma once

// The settings of the terminal on standard output while the run has it: the
// terminal echoes nothing, so that what is typed stays in its input, unshown,
// for whoever reads it after the run. The settings it had before are restored
// at the end, and saved with the ending signals (ending_signals.h) should a
// signal end the run first. A run in the background touches neither.

#include <termios.h>

namespace morvalin::posix {

// This process group is the foreground one of the terminal on `fd`, which is
// its controlling terminal.
bool in_foreground(int fd);

class TerminalSettings {
 public:
  // Turns echo off for the run on the terminal of standard output, once.
  void hush();
  // Picks out an answer to the cursor query that is still owed, and puts the
  // terminal's settings back.
  void restore();

  // The terminal the run has hushed, opened for reading and writing; -1 when
  // there is none.
  [[nodiscard]] int fd() const { return hushed_fd_; }
  // The run's settings of that terminal.
  [[nodiscard]] const termios& run() const { return hushed_; }
  // The terminal the run has hushed is the one on `fd`.
  [[nodiscard]] bool is_hushed_terminal(int fd) const;

 private:
  // The terminal of standard output while the run has its echo off, with the
  // settings it had before and those of the run.
  int hushed_fd_ = -1;
  termios saved_{};
  termios hushed_{};
  bool hush_tried_ = false;
};

}  // namespace morvalin::posix
