#include "platform/win32/batch_host.h"

#include <optional>

namespace morvalin {

// Windows passes the command line itself (in UTF-16); the arguments of main
// are not used.
BatchHost& open_batch_host(int /*argc*/, const char* const* /*argv*/) {
  static std::optional<win32::HostBatch> host;
  if (!host) {
    host.emplace();
  }
  return *host;
}

}  // namespace morvalin
