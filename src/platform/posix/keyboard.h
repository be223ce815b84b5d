#pragma once

// The keyboard behind standard input: the terminal's input when standard
// input is a terminal, otherwise whatever standard input is.

namespace morvalin::posix {

bool stdin_is_console();
// Throws away what was typed ahead.
void discard_typed_ahead();
// Waits for one key, not echoed; when standard input is not a terminal, for
// one byte of it. The terminal's settings are changed for the key and put
// back after it, or by a signal that ends or stops the run first. This is
// the one read of a terminal a run makes.
void wait_for_key();

}  // namespace morvalin::posix
