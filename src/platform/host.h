#pragma once

// The host the program is built for. Each host folder (src/platform/posix,
// and any other beside it) defines open_host; the build compiles the folder
// of its target system, and nothing above this seam knows which it is.

#include "platform/platform.h"

namespace morvalin {

// The host's services for one run, set up from the program's arguments; what
// the run changed on the host is restored when the object goes.
class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  Host(Host&&) = delete;
  Host& operator=(Host&&) = delete;
  virtual ~Host() = default;

  virtual ProcessServices& process() = 0;
  virtual FileServices& files() = 0;
  virtual ConsoleServices& console() = 0;
};

// The one host of the process, set up at the first call in storage of its
// own, so that no allocation can keep it from being set up; it goes at the
// process's exit. argv[0] is the program's name; the rest make the command
// line.
Host& open_host(int argc, const char* const* argv);

}  // namespace morvalin
