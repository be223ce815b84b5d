#pragma once

// The run's one question to its terminal: where the cursor stands. It is
// asked only when nothing waits in the terminal's input, and of the input
// nothing is read but up to the end of its answers (terminal_answers.h): an
// answer that comes after the short wait is picked out at the end of the run,
// which waits for it within a bound.

#include <optional>

#include "platform/console_services.h"
#include "platform/posix/control_sequences.h"
#include "platform/posix/terminal_settings.h"

namespace morvalin::posix {

// Asks the terminal the run has hushed (`settings`), which speaks `terminal`,
// for a cursor position report and the device's attributes, and waits up to
// `wait_ms` for the answers; none at once when the terminal cannot be asked.
std::optional<ScreenPlace> request_cursor_position(const ControlSequences& terminal,
                                                   const TerminalSettings& settings, int wait_ms);

}  // namespace morvalin::posix
