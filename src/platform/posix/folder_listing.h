#pragma once

// The listing of one host folder: the folder's entries are read a large
// block at a time and handed on as they come, so that a folder of a million
// entries costs one block and no copy of its names. A lookup looks through
// them for one name and keeps none; the batch's index keeps them all.

#include <functional>
#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin::posix {

// A host folder opened for listing (read-only, as a directory, not waiting
// for anything), closed however the work on it ends; `fd` is -1 when the
// open failed, errno saying why.
class OpenFolder {
 public:
  explicit OpenFolder(const std::string& path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  OpenFolder(OpenFolder&&) = delete;
  OpenFolder& operator=(OpenFolder&&) = delete;

  const int fd;
};

// Hands the name of every entry of the folder open on `folder` (a
// descriptor opened on it as a directory, at its first entry), "." and ".."
// among them, to `each`, in the order the folder lists them. Host errors
// are the outcome, as host_errors.h maps them for a lookup.
Outcome list_entries(int folder, const std::function<void(std::string_view name)>& each);

// The first in byte order of the entries of the folder open on `folder`
// whose names differ from `name` only in ASCII case, the exact name itself
// left out; `found` is empty when there is none.
Outcome first_other_case_listed(int folder, std::string_view name, std::string& found);

// Whether the folder open on `fd` ignores case itself (the casefold
// attribute, a FAT, exFAT or SMB file system).
bool ignores_case(int fd);

}  // namespace morvalin::posix
