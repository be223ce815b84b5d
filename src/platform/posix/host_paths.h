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
//
// In a conversion of a batch, drives C and D stand for host folders, and
// the names in each are looked up in the batch's one listing of it
// (folder_index.h) instead of the host: the folder as it was at the
// batch's first lookup there, with the batch's own creates and removals
// since. A name not there costs no ask.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_services.h"
#include "platform/outcome.h"

namespace morvalin::posix {

class FolderIndex;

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
  // The folder's key when the final component was looked up in the batch's
  // listing of its folder.
  std::optional<FolderKey> listed;
};

// Whether a folder holds an entry of exactly a name.
enum class Presence : std::uint8_t {
  there,
  absent,
  unknown,  // the host cannot tell (a folder it may not search): the name stands as given
};

// The entries of one folder, as a lookup learns them.
class FolderEntries {
 public:
  virtual ~FolderEntries() = default;
  virtual Presence presence(std::string_view name) = 0;
  // The first in byte order of the entries whose names differ from `name`
  // (not there itself) only in ASCII case; `found` is empty when none does.
  virtual Outcome first_other_case(std::string_view name, std::string& found) = 0;
};

// The entries of a folder (its host path, ending in "/") as the host has
// them at each ask, learnt as described above.
class HostEntries final : public FolderEntries {
 public:
  HostEntries(const std::string& folder, Search search) : folder_(folder), search_(search) {}
  Presence presence(std::string_view name) override;
  Outcome first_other_case(std::string_view name, std::string& found) override;

 private:
  const std::string& folder_;
  Search search_;
};

// The entry named exactly `name`, else the first in byte order of those
// that differ from it only in ASCII case; `found` is empty when none is.
Outcome match_name(FolderEntries& entries, std::string_view name, std::string& found);

// A drive whose root is a host folder: "C:\NAME" names the entry NAME there.
struct DriveRoot {
  std::string folder;  // its host path, ending in "/"
  // What the folder is; none when it could not be told, and then its
  // entries are asked of the host as those of any folder.
  std::optional<FolderKey> key;
};

// Maps the DOS paths of one run, or of one conversion of a batch, onto the
// host's file system.
class PathResolver {
 public:
  explicit PathResolver(Search search = Search::cheaper) : search_(search) {}
  // A conversion's drives: C the input's folder, D the output's when there
  // is one. The entries of each are looked up in the batch's listing of it
  // (`index`); those of the folders below are asked of the host.
  PathResolver(FolderIndex& index, DriveRoot input, std::optional<DriveRoot> output);

  // Whether the drive stands for a folder: D only when an output folder was given.
  [[nodiscard]] bool rooted(char drive) const { return root_of(drive) != nullptr; }

  // Maps "C:\A\B\NAME.EXT" onto the host's file system. The directories on
  // the way must exist; the final name need not, and then stands as given.
  Outcome resolve(std::string_view dos_path, HostPath& target);

  // The file `target` names (which was not there) has just been made under
  // its name as given: the batch's listing learns it. For an exclusive
  // create, `other` says whether its folder now holds another spelling of
  // that name besides: in a listed folder as the listing has it, elsewhere
  // asked for spelling by spelling where there are no more than a few
  // hundred, never by listing the folder (`other` stays false where it is
  // not looked for).
  Outcome made(const HostPath& target, bool exclusive, bool& other);
  // The entry `target` names has been removed.
  void removed(const HostPath& target);

 private:
  [[nodiscard]] const DriveRoot* root_of(char drive) const;
  // The entry a component names in a folder (its path for the host's calls,
  // ending in "/"), which is the root of a drive or null: `found` is empty
  // when there is none; `listed` is set when the batch's listing answered.
  Outcome match_component(const std::string& folder, std::string_view component,
                          const DriveRoot* root, std::string& found, bool& listed);
  Outcome enter_directory(std::string& folder, std::string_view component, const DriveRoot* root);
  Outcome other_spelling_made(const HostPath& target, bool& found);

  Search search_;
  FolderIndex* index_ = nullptr;  // null: drive C is the host's root
  std::optional<DriveRoot> input_;
  std::optional<DriveRoot> output_;
};

}  // namespace morvalin::posix
