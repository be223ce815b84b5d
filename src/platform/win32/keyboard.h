#pragma once

// The keyboard behind standard input: the console's input buffer when
// standard input is the console, otherwise whatever standard input is.

namespace morvalin::win32 {

bool stdin_is_console();
void discard_typed_ahead();
// Waits for one key press (a key going down), not echoed; when standard
// input is not the console, for one byte of it.
void wait_for_key();

}  // namespace morvalin::win32
