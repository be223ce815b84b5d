#pragma once

// The keyboard behind standard input: the terminal's input when standard
// input is a terminal, otherwise whatever standard input is.

namespace morvalin::posix {

bool stdin_is_console();
// Throws away what was typed ahead, once the terminal's answers still owed
// are picked out of the input (terminal_answers.h).
void discard_typed_ahead();
// Waits for one key, not echoed; when standard input is not a terminal, for
// one byte of it. `settings_saved`: the run's own settings of the terminal on
// standard input are saved for an ending signal already (terminal_settings.h).
void wait_for_key(bool settings_saved);

}  // namespace morvalin::posix
