/*
 * Builds one host on the first call; later calls ignore their arguments and return it.
 */
#include "platform/posix/batch_host.h"

#include <optional>

namespace morvalin {

BatchHost& open_batch_host(int argc, const char* const* argv) {
  static std::optional<posix::HostBatch> host;
  if (!host) {
    host.emplace(argc, argv);
  }
  return *host;
}

}  // namespace morvalin
