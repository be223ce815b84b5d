#pragma once

// DOS paths on the host's file system. Drive C stands for the host's root
// directory; each component of a DOS path is matched against the entries of
// its host directory without regard to case.

#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin::posix {

// A DOS path turned into a host path.
struct HostPath {
  std::string path;
  bool exists = false;  // the final component matched an entry
};

// Maps "C:\A\B\NAME.EXT" onto the host's file system. The directories on the
// way must exist; the final name need not, and then stands as given.
Outcome resolve(std::string_view dos_path, HostPath& target);

}  // namespace morvalin::posix
