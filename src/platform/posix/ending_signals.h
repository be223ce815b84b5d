#pragma once

// How a run on a POSIX host meets the signals that end or stop it. The
// interrupt key (SIGINT) is not acted on while the program runs. Every other
// signal whose default action ends a process (SIGTERM, SIGHUP, SIGQUIT, the
// user, timer and real-time signals, and those that report a fault of the
// program itself: SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP)
// ends the run at once, but first restores what the run has changed in its
// terminals: the settings the key wait or a device channel gave them, and,
// by writing, the scrolling region and the colours, with the cursor where it
// stands, on a row of its own. The process then ends by the signal's default
// action. SIGXFSZ and SIGPIPE are not among them: the host ignores them, so
// that the file-size limit makes a write fall short, and a message to a
// closed pipe is lost without notice.
//
// The stop signals (SIGTSTP, SIGTTIN, SIGTTOU) restore the terminals the
// same way before the process stops; when it is continued, the terminals get
// the run's settings again, and the screen counts as returned: the host
// readies it again before it shows anything more (screen_returned). A run
// continued in the background leaves the terminals and the screen to the
// shell until it is in the foreground again.
//
// The handlers may only use what is safe inside a signal handler, so the host
// saves here, as it goes, everything they have to restore.

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <string_view>

namespace morvalin::ending_signals {

// Ignores SIGINT and sets the handlers of the ending and stop signals up.
void install();

// Gives the signal its default action and lets it through: the process
// ends, or stops until it is continued, here. The signal is held back again
// after. Safe inside a signal handler.
void act_by_default(int number);

// Restores what the handler would, and ends the process with `status`;
// safe where nothing may ask for memory.
[[noreturn]] void end_now(int status);

// A terminal whose settings the run changes from `saved`; they are restored
// if a signal ends the run before forget_terminal. A terminal saved twice keeps
// its first settings.
void save_terminal(int fd, const termios& saved);
void forget_terminal(int fd);
// Gives the saved terminals that were left to the shell while the run was in
// the background the run's settings again, once it is in the foreground.
void reclaim_terminals();

// Where the bytes that restore the screen write the screen's count of rows,
// in decimal: `written` for a screen of `rows` rows. A signal that comes
// after the screen's size has changed writes the new count there instead.
struct RowsField {
  std::size_t at = 0;
  std::size_t length = 0;  // 0: the bytes hold no such count
  int rows = 0;
  int written = 0;
};

// The screen on standard output is set up for the run (a scrolling region and
// colours) until screen_ended; `bytes` put it back, with the cursor after the
// last row written. Each call replaces the bytes of the one before.
void ready_screen_restore(std::string_view bytes, RowsField rows = {});
void screen_ended();
// Writes the bytes ready_screen_restore made ready, while the screen is set up: the
// screen restored where there is no memory to make its sequences anew.
void write_screen_restore();

// True once after the process was stopped with the screen set up and then
// continued, as soon as it is in the foreground: the screen was restored for
// the stop and is the user's until the host readies it again.
bool screen_returned();
// Whether the screen was restored for a stop and not readied since.
bool screen_away();
// This process group is the foreground one of the terminal on `fd`, which is
// its controlling terminal.
bool in_foreground(int fd);
// The run is not in the foreground of the terminal on standard output.
bool in_background();
// The screen is left to the shell while the run is in the background, and
// counts as returned (screen_returned) once it is in the foreground again.
void screen_left();

// Holds the ending and stop signals back while it lives, so that a sequence
// of bytes to the terminal is never cut in half by a handler's own.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  Hold(Hold&&) = delete;
  Hold& operator=(Hold&&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace morvalin::ending_signals
