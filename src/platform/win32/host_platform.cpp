#include "platform/win32/host_platform.h"

#include <optional>

namespace morvalin {

// Windows passes the command line itself (in UTF-16); the arguments of main
// are not used.
Host& open_host(int /*argc*/, const char* const* /*argv*/) {
  static std::optional<win32::HostPlatform> host;
  if (!host) {
    host.emplace();
  }
  return *host;
}

}  // namespace morvalin
