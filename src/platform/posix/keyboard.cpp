/*
 * Drops unread terminal input, and reads a single key by leaving line mode and echo off around one
 * read.
 */
#include "platform/posix/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/ending_signals.h"

namespace morvalin::posix {

bool stdin_is_console() {
  return isatty(STDIN_FILENO) != 0;
}

void discard_typed_ahead() {
  if (isatty(STDIN_FILENO) != 0) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void wait_for_key() {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios one_key = saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    // Saved before the change and forgotten only after the restore, so a signal in between finds
    // settings to put back.
    ending_signals::save_terminal(STDIN_FILENO, saved);
    tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
  }
  char key = 0;
  // Only an interrupted read is repeated; end of input (0) or another error also ends the wait.
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    ending_signals::forget_terminal(STDIN_FILENO);
  }
}

}  // namespace morvalin::posix
