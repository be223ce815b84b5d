#include "platform/posix/folder_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <set>

#include "platform/posix/folder_listing.h"
#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

unsigned char folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Orders names by their ASCII letters folded to small ones, byte by byte.
int compare_folded(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (folded(a[i]) != folded(b[i])) {
      return folded(a[i]) < folded(b[i]) ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A name that stands for every spelling of it.
struct AnySpelling {
  std::string_view name;
};

// The names that differ only in ASCII case side by side, each run of them
// in byte order, so that the first of a run is the first in byte order of
// the spellings of a name.
struct EntryOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const int by_folded = compare_folded(a, b);
    return by_folded != 0 ? by_folded < 0 : a < b;
  }
  bool operator()(AnySpelling a, std::string_view b) const { return compare_folded(a.name, b) < 0; }
  bool operator()(std::string_view a, AnySpelling b) const { return compare_folded(a, b.name) < 0; }
};

// A folder's entries, one string each: with the C++ library of GCC on a
// 64-bit host, a node of 32 bytes (its colour and three links) holding a
// string of 32 (which keeps a name of up to 15 bytes, as every DOS name,
// within itself), 64 bytes in all and 16 more of the allocator's; a longer
// name adds its own length and 1, rounded up to 16.
using Entries = std::set<std::string, EntryOrder>;

class ListedEntries final : public FolderEntries {
 public:
  explicit ListedEntries(const Entries& entries) : entries_(entries) {}

  Presence presence(std::string_view name) override {
    return entries_.find(name) != entries_.end() ? Presence::there : Presence::absent;
  }

  Outcome first_other_case(std::string_view name, std::string& found) override {
    found.clear();
    const auto [first, end] = entries_.equal_range(AnySpelling{name});
    const auto other =
        std::find_if(first, end, [&](const std::string& spelling) { return spelling != name; });
    if (other != end) {
      found = *other;
    }
    return Outcome::ok;
  }

 private:
  const Entries& entries_;
};

enum class State : std::uint8_t {
  unlisted,  // not listed yet (or the path led elsewhere)
  listed,
  host,  // not to be listed: its names are asked of the host
};

}  // namespace

struct FolderIndex::Folder {
  std::mutex mutex;  // guards the rest
  State state = State::unlisted;
  Entries entries;
};

FolderIndex::FolderIndex() = default;
FolderIndex::~FolderIndex() = default;

FolderIndex::Folder* FolderIndex::folder_of(FolderKey key, bool make) {
  const std::lock_guard lock(mutex_);
  if (!make) {
    const auto found = folders_.find(key);
    return found == folders_.end() ? nullptr : found->second.get();
  }
  std::unique_ptr<Folder>& folder = folders_[key];
  if (!folder) {
    folder = std::make_unique<Folder>();
  }
  return folder.get();
}

Outcome FolderIndex::list(Folder& folder, FolderKey key, const std::string& path) {
  const OpenFolder open(path);
  if (open.fd < 0) {
    // Passed through but not read: only the name as given is reached there.
    if (errno == EACCES) {
      folder.state = State::host;
      return Outcome::ok;
    }
    return outcome_of(errno, Step::lookup);
  }
  struct stat info {};
  if (fstat(open.fd, &info) != 0) {
    return outcome_of(errno, Step::lookup);
  }
  if (FolderKey{info.st_dev, info.st_ino} != key) {
    return Outcome::ok;
  }
  if (ignores_case(open.fd)) {
    folder.state = State::host;
    return Outcome::ok;
  }
  Entries entries;
  const Outcome outcome =
      list_entries(open.fd, [&](std::string_view name) { entries.emplace(name); });
  if (outcome != Outcome::ok) {
    return outcome;
  }
  folder.entries = std::move(entries);
  folder.state = State::listed;
  ++listings_;
  return Outcome::ok;
}

Outcome FolderIndex::visit(FolderKey key, const std::string& folder,
                           const std::function<Outcome(FolderEntries* entries)>& use) {
  Folder& known = *folder_of(key, true);
  const std::lock_guard lock(known.mutex);
  if (known.state == State::unlisted) {
    if (const Outcome outcome = list(known, key, folder); outcome != Outcome::ok) {
      return outcome;
    }
  }
  if (known.state != State::listed) {
    return use(nullptr);
  }
  ListedEntries entries(known.entries);
  return use(&entries);
}

void FolderIndex::add(FolderKey key, std::string_view name, bool& other) {
  other = false;
  Folder* folder = folder_of(key, false);
  if (folder == nullptr) {
    return;
  }
  const std::lock_guard lock(folder->mutex);
  if (folder->state != State::listed) {
    return;
  }
  try {
    folder->entries.emplace(name);
  } catch (const std::bad_alloc&) {
    // A listing that cannot hold the new name no longer tells what the
    // folder holds: the host is asked from now on.
    folder->entries.clear();
    folder->state = State::host;
    return;
  }
  const auto [first, end] = folder->entries.equal_range(AnySpelling{name});
  other = std::any_of(first, end, [&](const std::string& spelling) { return spelling != name; });
}

void FolderIndex::remove(FolderKey key, std::string_view name) {
  Folder* folder = folder_of(key, false);
  if (folder == nullptr) {
    return;
  }
  const std::lock_guard lock(folder->mutex);
  if (const auto found = folder->entries.find(name); found != folder->entries.end()) {
    folder->entries.erase(found);
  }
}

}  // namespace morvalin::posix
