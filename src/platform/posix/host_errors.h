#pragma once

// Host errors in the terms of DOS: what an errno value means at the step of
// a file operation where it came, the host's own text for it, and the host
// calls retried when a signal interrupts them.

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "platform/host_error.h"
#include "platform/outcome.h"

namespace morvalin::posix {

// Where a host error came from; some errors mean different things at
// different steps.
enum class Step : std::uint8_t {
  lookup,      // finding a directory on the way to the final name
  open,        // opening an existing file
  create,      // creating, replacing or removing a file
  create_new,  // creating a file that must not exist yet
  transfer,    // reading, writing, cutting, asking about a handle
  close,
};

// The one translation of host errors into DOS outcomes. The error is noted,
// for the calling thread alone, as the host error behind that outcome.
Outcome outcome_of(int error, Step step);
// The error the calling thread's last outcome_of translated since the last
// clear_noted_error, or 0.
int noted_error();
void clear_noted_error();

// An errno value with the host's text for it, made safely on any thread.
HostError host_error(int error);

// Whether a file call that a signal interrupted (EINTR) is to be made again:
// always, unless the process has given such calls up, as a batch does once
// an ending signal has come, so that a read that waits for a pipe's writer
// ends. The give-up is safe in a signal handler.
bool again_after(int error);
void give_up_interrupted_calls();

// open(2), again when a signal interrupts it (see again_after).
int open_retrying(const char* path, int flags, mode_t mode = 0);
// write(2) of all of `bytes` to `fd`, again when a signal interrupts it;
// false when the file took less (what it did not take is lost).
bool write_retrying(int fd, std::string_view bytes);

}  // namespace morvalin::posix
