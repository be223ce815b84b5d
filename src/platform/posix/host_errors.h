#pragma once

// Host errors in the terms of DOS: what an errno value means at the step of
// a file operation where it came, and the host calls retried when a signal
// interrupts them.

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin::posix {

// Where a host error came from; some errors mean different things at
// different steps.
enum class Step : std::uint8_t {
  lookup,      // finding a directory on the way to the final name
  open,        // opening an existing file
  create,      // creating or replacing a file
  create_new,  // creating a file that must not exist yet
  transfer,    // reading, writing, cutting, asking about a handle
  close,
};

// The one translation of host errors into DOS outcomes.
Outcome outcome_of(int error, Step step);

// open(2), again when a signal interrupts it.
int open_retrying(const char* path, int flags, mode_t mode = 0);
// write(2) of all of `bytes` to `fd`, again when a signal interrupts it; what
// the file does not take is lost.
void write_retrying(int fd, std::string_view bytes);

}  // namespace morvalin::posix
