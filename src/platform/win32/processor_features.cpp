#include "platform/processor_features.h"

namespace morvalin::platform {

// The Windows program is built for x86-64 only.
bool processor_has_neon() {
  return false;
}

}  // namespace morvalin::platform
