#include "platform/processor_features.h"

#if defined(__arm__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace morvalin::platform {

bool processor_has_neon() {
#if defined(__arm__) && defined(__linux__)
  // The kernel's hardware capabilities, read once.
  static const bool neon = (::getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
  return neon;
#else
  return false;
#endif
}

}  // namespace morvalin::platform
