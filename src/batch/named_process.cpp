/*
 * Terminates the process whatever the status, as the function may not return.
 */
#include "batch/named_process.h"

#include <exception>

namespace morvalin::batch {

void NamedProcess::end_at_once(int /*status*/) {
  std::terminate();
}

}  // namespace morvalin::batch
