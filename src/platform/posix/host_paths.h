#pragma once

// DOS paths on the host's file system. Drive C stands for the host's root
// directory; each component of a DOS path names the host entry of exactly
// that name, or else the first in byte order of the entries that differ from
// it only in ASCII case.

#include <sys/stat.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/outcome.h"
#include "platform/posix/folder_listing.h"

namespace morvalin::posix {

// A DOS path turned into a host path.
struct HostPath {
  std::string path;
  bool exists = false;  // the final component matched an entry
  // The kept listing of the final component's folder, when that folder had
  // to be listed (it always has when the final component matched nothing).
  FolderListing* folder = nullptr;
};

// Maps the DOS paths of one run onto the host's file system.
//
// An exact name is looked up by itself; a folder is listed only when a name
// in it is not there exactly, at most once in the run: its listing is kept
// and serves every later lookup in that folder. The files the run creates
// are added to the listings kept; the entries that other processes make,
// rename or remove while the run goes on may be missed, so whatever a kept
// listing says is the name of an entry, not the proof that it exists.
//
// A path that begins with the working directory as HostFiles reports it
// (the current directory that name shaping puts in) is resolved from the
// host's working directory itself: the folders above it are not looked at.
class PathResolver {
 public:
  // Maps "C:\A\B\NAME.EXT" onto the host's file system. The directories on
  // the way must exist; the final name need not, and then stands as given.
  Outcome resolve(std::string_view dos_path, HostPath& target);

  // The run has made the file `target` names, which did not exist before:
  // the kept listing of its folder gets its name, or, without memory for
  // it, is given up, to be read again when it is needed.
  void add_created(const HostPath& target) noexcept;

 private:
  // A host folder on the way down: its path for the host's calls (relative
  // to the working directory, or from the root) and, as the key of its
  // kept listing, its path from the root. Both end in "/".
  struct Folder {
    std::string path;
    std::string key;
  };

  // The entry a component names in a folder (empty when none), and the
  // kept listing that said so, or null when its name was there exactly;
  // then `probed` holds what the host said of it (stat, or lstat when not
  // following a symbolic link).
  Outcome match_component(const Folder& folder, std::string_view component, bool follow,
                          std::string& found, FolderListing*& listing, struct stat& probed);
  Outcome enter_directory(Folder& folder, std::string_view component);
  Outcome find_final(const Folder& folder, std::string_view last, HostPath& target);
  // The kept listing of a folder, read now when there is none yet.
  Outcome listing_of(const Folder& folder, FolderListing*& listing);

  std::map<std::string, FolderListing> listings_;  // by the folder's key
};

}  // namespace morvalin::posix
