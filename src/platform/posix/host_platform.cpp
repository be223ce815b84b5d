/*
 * Builds the run's one host on the first call; later calls ignore their arguments.
 */
#include "platform/posix/host_platform.h"

#include <optional>

namespace morvalin {

Host& open_host(int argc, const char* const* argv) {
  static std::optional<posix::HostPlatform> host;
  if (!host) {
    host.emplace(argc, argv);
  }
  return *host;
}

}  // namespace morvalin
