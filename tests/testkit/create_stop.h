#pragma once

// A child process held by the test right after it has created a file, or
// later, right after its writes to that file have reached a number of
// bytes: the child is traced with ptrace from its start, and stands still
// once that system call has returned, so that the test can change the file
// system between it and whatever the child does next, without racing it.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace morvalin::testkit {

// The exit status of a child that the host does not let its parent trace.
constexpr int untraceable_status = 124;

// In the child, just before it execs its program: asks to be traced by its
// parent and stops until the parent takes it up; exits with
// untraceable_status when the host refuses.
void await_tracer();

enum class CreateStop {
  created,  // `then` ran, and the child went on untraced
  ended,    // the child ended first (left to be waited for as usual)
};

// In the parent: follows the child `pid`, stopped in await_tracer, until an
// open with O_CREAT | O_EXCL of a path whose last component is `name` has
// returned a descriptor and then, when `written` is not 0, until its writes
// to files of that name have put `written` bytes in all; runs `then` while
// the child stands there, and lets the child go on, no longer traced.
CreateStop stop_after_exclusive_create(pid_t pid, std::string_view name,
                                       const std::function<void()>& then, std::size_t written = 0);

// The same, held right after any open of a path whose last component is
// `name` has returned a descriptor (its opening for reading, say).
CreateStop stop_after_open(pid_t pid, std::string_view name, const std::function<void()>& then);

}  // namespace morvalin::testkit
