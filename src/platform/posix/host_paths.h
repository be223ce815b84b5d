#pragma once

// DOS paths on the host's file system. Drive C stands for the host's root
// directory; each component of a DOS path names the host entry of exactly
// that name, or else the first in byte order of the entries that differ from
// it only in ASCII case.
//
// Every lookup asks the folders as they are at that moment: nothing learnt
// of a folder is kept from one lookup to the next, so a run sees the entries
// that other processes make, rename or remove while it goes on. A name
// there exactly costs one ask. For one that is not, the other spellings are
// learnt one of two ways, whichever costs less for that name in that folder:
// by asking for each spelling of its letters in byte order (2^letters asks
// at most, the same in a folder of any size, for the host keeps its folders
// indexed), or by listing the folder (a cost that grows with its entries).
// A folder that ignores case itself (the casefold attribute, a FAT, exFAT or
// SMB file system), and one that may be passed through but not read, are
// asked for the exact name only.
//
// A path that begins with the working directory as HostFiles reports it
// (the current directory that name shaping puts in) is resolved from the
// host's working directory itself: the folders above it are not looked at.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin::posix {

// How a lookup learns the other spellings of a name not there exactly.
enum class Search : std::uint8_t {
  cheaper,  // whichever of the two below costs less, by the name and the folder
  asking,   // an ask for each spelling
  listing,  // the folder's listing
};

// A DOS path turned into a host path.
struct HostPath {
  std::string path;
  bool exists = false;  // the final component matched an entry
};

// Maps the DOS paths of one run onto the host's file system.
class PathResolver {
 public:
  explicit PathResolver(Search search = Search::cheaper) : search_(search) {}

  // Maps "C:\A\B\NAME.EXT" onto the host's file system. The directories on
  // the way must exist; the final name need not, and then stands as given.
  Outcome resolve(std::string_view dos_path, HostPath& target);

  // The file `target` names has just been made under the name as given:
  // whether its folder now holds another spelling of that name besides,
  // asked for spelling by spelling where there are no more than a few
  // hundred, never by listing the folder (`found` stays false where it is
  // not looked for).
  Outcome other_spelling_made(const HostPath& target, bool& found);

 private:
  // The entry a component names in a folder (its path for the host's calls,
  // ending in "/"): `found` is empty when there is none.
  Outcome match_component(const std::string& folder, std::string_view component,
                          std::string& found);
  Outcome enter_directory(std::string& folder, std::string_view component);

  Search search_;
};

}  // namespace morvalin::posix
