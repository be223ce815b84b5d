#pragma once

// The names in one host folder, read once and kept: the names packed one
// after another in a single buffer, each behind its length, so that a folder
// of a million entries costs one buffer and not a million strings, and a
// lookup is a scan of that buffer.

#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin::posix {

class FolderListing {
 public:
  // Reads the names of the folder at `path` (ending in "/"). A folder that
  // may be passed through but not listed (EACCES on opening it) leaves the
  // listing empty and `unlisted`; other host errors are the outcome, as
  // host_errors.h maps them for a lookup.
  Outcome read(const std::string& path);

  // The folder could not be listed: only a name as given can be reached.
  [[nodiscard]] bool unlisted() const { return unlisted_; }
  // Whether an entry bears exactly this name.
  [[nodiscard]] bool has(std::string_view name) const;
  // The first in byte order of the entries whose names differ from `name`
  // only in ASCII case (not the exact name itself); empty when there is none.
  [[nodiscard]] std::string_view first_other_case(std::string_view name) const;
  // A name made in the folder since it was read. Without memory for it
  // (std::bad_alloc) the listing is left as it was.
  void add(std::string_view name);

 private:
  // Each entry is one byte of length (a host name has at most 255) and the
  // name's bytes.
  std::string names_;
  bool unlisted_ = false;
};

}  // namespace morvalin::posix
