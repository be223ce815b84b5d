#pragma once

// The untrapped-failure report: the bytes the driver writes straight out when
// a failure cannot go to the error trap.

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/failure.h"

namespace morvalin {

// CR LF, the failure's text, then where it was raised: " in line ", the phase
// mark of the failing step and " of " (or "No line number in " when the trap
// was not armed yet, so that there is no phase mark to show), "module ", the
// module name and " at address SSSS:OOOO"; then CR LF. A start-up failure
// gets the start-up report instead.
std::string untrapped_report(const Failure& failure, std::optional<int> phase_mark);

// CR LF, the text of a start-up failure, CR LF: no position.
std::string startup_report(std::uint16_t number);

}  // namespace morvalin
