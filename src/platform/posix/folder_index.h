#pragma once

// The folders of a batch as the batch knows them: each listed once, at the
// first lookup of a name in it, and from then on kept up to date with the
// entries every conversion of the batch creates and removes there (not with
// what other processes do). A lookup in a folder so listed asks the host
// nothing: a name not there costs no ask at all, and the other spellings of
// a name are found in the listing, not asked for one by one.
//
// Conversions on many threads look names up at once: the folders are
// guarded together while one is found or added, and each folder alone while
// it is listed and looked in.

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/folder_services.h"
#include "platform/outcome.h"
#include "platform/posix/host_paths.h"

namespace morvalin::posix {

class FolderIndex {
 public:
  FolderIndex();
  ~FolderIndex();
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;
  FolderIndex(FolderIndex&&) = delete;
  FolderIndex& operator=(FolderIndex&&) = delete;

  // Hands `use` the entries of the folder `key`, listed through the host
  // path `folder` (ending in "/") at the first call for it, and lets no
  // other call at them while `use` runs. `use` gets null for a folder that
  // is not listed: one that may be passed through but not read, one that
  // ignores case itself (the host is asked for its names, as for any
  // folder), and one that the path no longer leads to.
  Outcome visit(FolderKey key, const std::string& folder,
                const std::function<Outcome(FolderEntries* entries)>& use);
  // A name made in a listed folder; `other` says whether the listing holds
  // another spelling of it besides.
  void add(FolderKey key, std::string_view name, bool& other);
  // A name removed from a listed folder.
  void remove(FolderKey key, std::string_view name);

  // How many folders have been listed.
  [[nodiscard]] std::size_t listings() const { return listings_; }

 private:
  struct Folder;

  // The folder of that key, made (not yet listed) at the first ask; null
  // when `make` is false and there is none.
  Folder* folder_of(FolderKey key, bool make);
  // Lists the folder, or finds it is not to be listed.
  Outcome list(Folder& folder, FolderKey key, const std::string& path);

  std::mutex mutex_;  // guards folders_
  std::map<FolderKey, std::unique_ptr<Folder>> folders_;
  std::atomic<std::size_t> listings_ = 0;
};

}  // namespace morvalin::posix
