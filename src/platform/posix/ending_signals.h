#pragma once

// How a run on a POSIX host ends when a signal ends it. The interrupt key
// (SIGINT) is not acted on while the program runs. SIGTERM, SIGHUP and
// SIGQUIT end the run at once, but first put back what the run has changed
// in its terminals: their settings, the scrolling region and the colours,
// with the cursor after the last row written. The process then exits with
// status 128 + the signal's number, and writes no core file.
//
// The handler may only use what is safe inside a signal handler, so the host
// keeps here, as it goes, everything the handler has to put back.

#include <termios.h>

#include <csignal>
#include <string_view>

namespace morvalin::ending_signals {

// Ignores SIGINT and sets the handler of the ending signals up.
void install();

// Puts back what the handler would, and ends the process with `status`;
// safe where nothing may ask for memory.
[[noreturn]] void end_now(int status);

// A terminal whose settings the run changes from `saved`; they are put back
// if a signal ends the run before forget_terminal. A terminal kept twice keeps
// its first settings.
void keep_terminal(int fd, const termios& saved);
void forget_terminal(int fd);

// The screen on standard output is set up for the run (a scrolling region and
// colours) until screen_ended; `bytes` put it back, with the cursor after the
// last row written. Each call replaces the bytes of the one before.
void screen_release(std::string_view bytes);
void screen_ended();
// Writes the bytes screen_release made ready, while the screen is set up: the
// screen put back where there is no memory to make its sequences anew.
void write_screen_release();

// Holds the ending signals back while it lives, so that a sequence of bytes
// to the terminal is never cut in half by the handler's own.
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
