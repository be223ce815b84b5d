#include "platform/posix/terminal_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/ending_signals.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/terminal_answers.h"

namespace morvalin::posix {

namespace {

// The terminal that standard output shows, opened for reading and writing:
// its answers come as input from it. -1 when standard output is no terminal.
int open_terminal_of_stdout() {
  if (isatty(STDOUT_FILENO) == 0) {
    return -1;
  }
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) {
    return -1;
  }
  return open_retrying(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// The run's settings: no echo, of the keys nor of a new line.
termios without_echo(const termios& saved) {
  termios hushed = saved;
  hushed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  return hushed;
}

}  // namespace

bool in_foreground(int fd) {
  return tcgetpgrp(fd) == getpgrp();
}

void TerminalSettings::hush() {
  if (hush_tried_) {
    return;
  }
  hush_tried_ = true;
  const int fd = open_terminal_of_stdout();
  if (fd < 0) {
    return;
  }
  const pid_t foreground = tcgetpgrp(fd);
  // A job in the background would be stopped for touching the terminal.
  if ((foreground >= 0 && foreground != getpgrp()) || tcgetattr(fd, &saved_) != 0) {
    ::close(fd);
    return;
  }
  hushed_ = without_echo(saved_);
  ending_signals::save_terminal(fd, saved_);
  if (tcsetattr(fd, TCSANOW, &hushed_) != 0) {
    ending_signals::forget_terminal(fd);
    ::close(fd);
    return;
  }
  hushed_fd_ = fd;
}

// A run in the background leaves the settings as the stop left them: the
// shell's.
void TerminalSettings::restore() {
  if (hushed_fd_ < 0) {
    return;
  }
  if (in_foreground(hushed_fd_)) {
    terminal_answers::settle_all();
    tcsetattr(hushed_fd_, TCSANOW, &saved_);
  }
  terminal_answers::end();
  ending_signals::forget_terminal(hushed_fd_);
  ::close(hushed_fd_);
  hushed_fd_ = -1;
}

bool TerminalSettings::is_hushed_terminal(int fd) const {
  struct stat hushed {};
  struct stat other {};
  return hushed_fd_ >= 0 && fstat(hushed_fd_, &hushed) == 0 && fstat(fd, &other) == 0 &&
         hushed.st_rdev == other.st_rdev && S_ISCHR(other.st_mode);
}

}  // namespace morvalin::posix
