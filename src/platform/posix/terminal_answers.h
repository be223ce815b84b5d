#pragma once

// The answers a terminal sends to the run's questions, picked out of its input
// and nothing else. Each question asks where the cursor stands and then for
// the device's attributes (CSI c): terminals answer in order, so the answer
// to the second marks the end of all the terminal sends for that question.
// What comes before it that is no answer was typed: it is read one byte at a
// time, up to the last answer owed, and pushed back (TIOCSTI) in order,
// as the line discipline would have translated it: keys that came while the input
// was read raw go back through the run's own settings, keys the run's
// settings had translated already go back unchanged. The keys already there
// behind the answers are read and pushed back with them, lest those pushed
// back land behind them; nothing else is read. Where the kernel refuses to
// accept bytes back, the keys read are lost.
//
// Everything here is safe inside a signal handler: an ending signal picks out
// an answer still owed, within a short bound, before the run ends.

#include <termios.h>

#include <cstddef>

namespace morvalin::terminal_answers {

// An answer to the position request as it came: the bytes of one control
// sequence.
struct PositionAnswer {
  static constexpr std::size_t room = 24;
  char bytes[room] = {};
  std::size_t size = 0;
};

// The terminal on `fd`, whose settings for the run are `run`, is the one
// asked; again for the same terminal changes nothing.
void begin(int fd, const termios& run);
// Nothing more is owed: the terminal is the run's no longer.
void end();

// Switches the terminal to reading raw and tells whether bytes wait in its
// input; the run's settings are restored after.
[[nodiscard]] bool input_waiting();
// The question was written: one more answer is owed.
void asked();
[[nodiscard]] int owed();

// Reads answers until none is owed, or until `wait_ms` have passed (at most
// the bound after the last question), then pushes back the keys read and
// gives the terminal the run's settings again. `until_position`: the wait
// ends shortly after the answer to the last question's position request.
// The answer to the last question's position request, when it came, goes to
// `position` (which may be null). Nothing is read while the process is not in
// the terminal's foreground.
void settle(int wait_ms, bool until_position, PositionAnswer* position);
// As settle, as long as the bound after the last question allows.
void settle_all();
// As settle, within the short bound an ending signal's handler keeps.
void settle_in_handler();

}  // namespace morvalin::terminal_answers
