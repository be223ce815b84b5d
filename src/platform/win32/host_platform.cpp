#include "platform/win32/host_platform.h"

#include <memory>

namespace morvalin {

// Windows passes the command line itself (in UTF-16); the arguments of main
// are not used.
std::unique_ptr<Host> open_host(int /*argc*/, const char* const* /*argv*/) {
  return std::make_unique<win32::HostPlatform>();
}

}  // namespace morvalin
