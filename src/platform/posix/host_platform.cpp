#include "platform/posix/host_platform.h"

#include <memory>

namespace morvalin {

std::unique_ptr<Host> open_host(int argc, const char* const* argv) {
  return std::make_unique<posix::HostPlatform>(argc, argv);
}

}  // namespace morvalin
