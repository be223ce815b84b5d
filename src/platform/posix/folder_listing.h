#pragma once

// The listing of one host folder, read for one lookup and kept no longer:
// the folder's entries are read a large block at a time and looked through
// as they come, so that a folder of a million entries costs one block and
// no copy of its names.

#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin::posix {

// The first in byte order of the entries of the folder open on `folder` (a
// descriptor opened on it as a directory, at its first entry) whose names
// differ from `name` only in ASCII case, the exact name itself left out;
// `found` is empty when there is none. Host errors are the outcome, as
// host_errors.h maps them for a lookup.
Outcome first_other_case_listed(int folder, std::string_view name, std::string& found);

}  // namespace morvalin::posix
