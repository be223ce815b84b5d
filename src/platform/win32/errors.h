#pragma once

// The one translation of Windows error codes into the platform's outcomes.

#include <windows.h>

#include <cstdint>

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

}  // namespace morvalin::win32
