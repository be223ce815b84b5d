#pragma once

// The one translation of Windows error codes into the platform's outcomes,
// and the system's own text of a code.

#include <windows.h>

#include <cstdint>

#include "platform/host_error.h"
#include "platform/outcome.h"

namespace morvalin::win32 {

// Where an error came from; some codes mean different things at different
// steps.
enum class Step : std::uint8_t {
  open,        // opening an existing file
  create,      // creating or replacing a file
  create_new,  // creating a file that must not exist yet
  transfer,    // reading, writing, cutting, asking about a handle
  close,
};

Outcome outcome_of(DWORD error, Step step);

// A Windows error code and the system's message for it, in English where
// the system has its messages in English, in the PC character set, as one
// line without the full stop at its end ("Access is denied"); "error N" when
// the system has no message for the code. Number 0 for ERROR_SUCCESS.
HostError host_error_of(DWORD error);

}  // namespace morvalin::win32
