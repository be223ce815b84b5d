#include "platform/posix/host_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/path_components.h"
#include "platform/posix/folder_index.h"
#include "platform/posix/folder_listing.h"
#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

// A folder is listed rather than asked when its size (st_size) is under
// this many bytes for each ask the spellings would take. Timed here
// (medians, one CPU, folders of DOS names on ext4): 2,048 asks of
// spellings never asked before take 12.4 to 13.7 ms in a folder of 1,000,
// 10,000 or 100,000 entries (6 to 6.7 us an ask), asked again right after
// 0.9 to 1.7 ms (the host keeps the missing names it was asked for); one
// listing takes 0.20 ms for 1,000 entries (36,864 bytes), 2.8 ms for
// 10,000 (270,336) and 22 ms for 100,000 (2,867,200), 0.005 to 0.010 us a
// byte. A run asks for a new output's spellings twice, at the guard (never
// asked before) and at the create (just asked): 3.5 us an ask on average,
// 340 to 660 bytes of listing. So a name of 4 letters (15 other spellings)
// is asked for in any folder but the smallest, and one of 11 (2,047) is
// looked for in the listing of a folder under about 800 KiB, some 28,000
// entries of DOS names.
constexpr std::size_t listing_bytes_per_ask = 400;

// The look for another spelling right after a create asks for the
// spellings when there are at most this many, and is not made otherwise: it
// never lists the folder. Asked right before the create, the spellings cost
// 0.35 to 0.55 us each asked again (256: at most 0.14 ms); a listing of
// 1,000 entries takes 0.20 ms, which made a run over an 8-letter name there
// 1.50 ms where it now takes 1.27 ms.
constexpr std::size_t recheck_asks = 256;

// A name of more letters than this (no DOS name has, only a host folder
// above the working one may) is looked for in a listing only: 2^16 asks
// would already cost more than the listing of a million entries.
constexpr std::size_t max_asked_letters = 16;

// The longest name of an entry.
constexpr std::size_t max_name_size = 255;

bool all_dots(std::string_view component) {
  return component.find_first_not_of('.') == std::string_view::npos;
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Asks for each spelling of `name`'s letters but `name` itself, in byte
// order (a capital before its small letter, the first letter deciding
// first), in the folder open on `fd`; the first that is there is `found`.
Outcome first_other_case_asked(int fd, std::string_view name, std::string& found) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (is_letter(name[i])) {
      letters.push_back(i);
    }
  }
  std::string spelled(name);
  const std::size_t spellings = std::size_t{1} << letters.size();
  for (std::size_t spelling = 0; spelling < spellings; ++spelling) {
    for (std::size_t j = 0; j < letters.size(); ++j) {
      const bool small = ((spelling >> (letters.size() - 1 - j)) & 1U) != 0;
      char& c = spelled[letters[j]];
      c = small ? static_cast<char>(c | 0x20) : static_cast<char>(c & ~0x20);
    }
    if (spelled == name) {
      continue;
    }
    struct stat info {};
    if (fstatat(fd, spelled.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      found = spelled;
      return Outcome::ok;
    }
    if (errno != ENOENT) {
      return outcome_of(errno, Step::lookup);
    }
  }
  return Outcome::ok;
}

// The first in byte order of the entries of `folder` whose names differ
// from `name` (which is not there) only in case; empty when there is none,
// or when the search would cost more asks than `limit`.
Outcome first_other_case(const std::string& folder, std::string_view name, Search search,
                         std::size_t limit, std::string& found) {
  found.clear();
  std::size_t letters = 0;
  for (const char c : name) {
    letters += is_letter(c) ? 1 : 0;
  }
  if (letters == 0 || name.size() > max_name_size) {
    return Outcome::ok;
  }
  const std::size_t asks =
      letters > max_asked_letters ? static_cast<std::size_t>(-1) : (std::size_t{1} << letters) - 1;
  if (search == Search::asking && asks > limit) {
    return Outcome::ok;
  }
  const OpenFolder folder_fd(folder);
  if (folder_fd.fd < 0) {
    // A folder that may be passed through but not read: only the name as
    // given is reached there.
    return errno == EACCES ? Outcome::ok : outcome_of(errno, Step::lookup);
  }
  std::size_t listing = 0;  // in asks
  if (search != Search::asking) {
    struct stat info {};
    if (fstat(folder_fd.fd, &info) != 0) {
      return outcome_of(errno, Step::lookup);
    }
    listing = static_cast<std::size_t>(info.st_size) / listing_bytes_per_ask;
  }
  const bool listed = search == Search::listing || asks == static_cast<std::size_t>(-1) ||
                      (search == Search::cheaper && listing < asks);
  if ((listed ? listing : asks) > limit || ignores_case(folder_fd.fd)) {
    return Outcome::ok;
  }
  return listed ? first_other_case_listed(folder_fd.fd, name, found)
                : first_other_case_asked(folder_fd.fd, name, found);
}

// When `rest` (a DOS path after its drive) begins with the host's working
// directory as HostFiles::current_directory reports it, takes that part off
// and says so.
bool from_working_directory(std::string_view& rest) {
  std::array<char, PATH_MAX> buffer{};
  if (getcwd(buffer.data(), buffer.size()) == nullptr) {
    return false;
  }
  const std::string_view cwd(buffer.data());
  // At the root there is nothing above to pass over; a backslash in a host
  // name would be taken as a separator, and the path walked from the root.
  if (cwd.size() < 2 || cwd.front() != '/' || cwd.find('\\') != std::string_view::npos ||
      rest.size() < cwd.size()) {
    return false;
  }
  for (std::size_t i = 0; i < cwd.size(); ++i) {
    if (rest[i] != (cwd[i] == '/' ? '\\' : cwd[i])) {
      return false;
    }
  }
  if (rest.size() > cwd.size() && rest[cwd.size()] != '\\' && rest[cwd.size()] != '/') {
    return false;
  }
  rest.remove_prefix(cwd.size());
  return true;
}

// The entry a component names: that of exactly its name, otherwise the
// first in byte order of those that differ only in case. A component that
// ends in a dot (an empty extension) names the entry without the dot,
// unless an entry bears the name with its dot.
Outcome match_in(FolderEntries& entries, std::string_view component, std::string& found) {
  found.clear();
  std::string_view name = component;
  if (!all_dots(component) && component.back() == '.') {
    if (entries.presence(component) == Presence::there) {
      found = component;
      return Outcome::ok;
    }
    name.remove_suffix(1);
  }
  return match_name(entries, name, found);
}

char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

Presence HostEntries::presence(std::string_view name) {
  struct stat info {};
  if (lstat((folder_ + std::string(name)).c_str(), &info) == 0) {
    return Presence::there;
  }
  return errno == ENOENT || errno == ENAMETOOLONG ? Presence::absent : Presence::unknown;
}

Outcome HostEntries::first_other_case(std::string_view name, std::string& found) {
  return posix::first_other_case(folder_, name, search_, static_cast<std::size_t>(-1), found);
}

// A name the host cannot say is there or not (a folder it may not search)
// stands as given: the open decides.
Outcome match_name(FolderEntries& entries, std::string_view name, std::string& found) {
  found.clear();
  if (entries.presence(name) != Presence::absent) {
    found = name;
    return Outcome::ok;
  }
  return entries.first_other_case(name, found);
}

PathResolver::PathResolver(FolderIndex& index, DriveRoot input, std::optional<DriveRoot> output)
    : search_(Search::cheaper),
      index_(&index),
      input_(std::move(input)),
      output_(std::move(output)) {}

const DriveRoot* PathResolver::root_of(char drive) const {
  switch (upper_ascii(drive)) {
    case 'C':
      return input_ ? &*input_ : nullptr;
    case 'D':
      return output_ ? &*output_ : nullptr;
    default:
      return nullptr;
  }
}

Outcome PathResolver::match_component(const std::string& folder, std::string_view component,
                                      const DriveRoot* root, std::string& found, bool& listed) {
  listed = false;
  if (root != nullptr && root->key) {
    return index_->visit(*root->key, folder, [&](FolderEntries* listing) {
      if (listing != nullptr) {
        listed = true;
        return match_in(*listing, component, found);
      }
      HostEntries host(folder, search_);
      return match_in(host, component, found);
    });
  }
  HostEntries host(folder, search_);
  return match_in(host, component, found);
}

// Goes down from the folder through a directory that the component names;
// path_not_found when there is none.
Outcome PathResolver::enter_directory(std::string& folder, std::string_view component,
                                      const DriveRoot* root) {
  std::string found;
  bool listed = false;
  if (const Outcome outcome = match_component(folder, component, root, found, listed);
      outcome != Outcome::ok) {
    return outcome;
  }
  if (found.empty()) {
    return Outcome::path_not_found;
  }
  folder += found;
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    return outcome_of(errno, Step::lookup);
  }
  if (!S_ISDIR(info.st_mode)) {
    return Outcome::path_not_found;
  }
  folder += '/';
  return Outcome::ok;
}

Outcome PathResolver::resolve(std::string_view dos_path, HostPath& target) {
  if (dos_path.size() < 2 || dos_path[1] != ':' || dos_path.find('\0') != std::string_view::npos) {
    return Outcome::path_not_found;
  }
  std::string_view rest = dos_path.substr(2);
  const DriveRoot* root = root_of(dos_path[0]);
  std::string folder;
  if (index_ != nullptr) {
    if (root == nullptr) {
      return Outcome::path_not_found;
    }
    folder = root->folder;
  } else {
    if (upper_ascii(dos_path[0]) != 'C') {
      return Outcome::path_not_found;
    }
    folder = from_working_directory(rest) ? "./" : "/";
  }
  const std::vector<std::string_view> components = path_components(rest);
  if (components.empty()) {
    target = {folder, true, std::nullopt};
    return Outcome::ok;
  }
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (const Outcome outcome = enter_directory(folder, components[i], i == 0 ? root : nullptr);
        outcome != Outcome::ok) {
      return outcome;
    }
  }
  std::string_view last = components.back();
  std::string found;
  bool listed = false;
  if (const Outcome outcome =
          match_component(folder, last, components.size() == 1 ? root : nullptr, found, listed);
      outcome != Outcome::ok) {
    return outcome;
  }
  target.listed.reset();
  if (listed) {
    target.listed = root->key;
  }
  if (!found.empty()) {
    target.path = folder + found;
    target.exists = true;
    return Outcome::ok;
  }
  if (!all_dots(last) && last.back() == '.') {
    last.remove_suffix(1);
  }
  target.path = folder + std::string(last);
  target.exists = false;
  return Outcome::ok;
}

Outcome PathResolver::made(const HostPath& target, bool exclusive, bool& other) {
  other = false;
  if (target.listed) {
    const std::size_t slash = target.path.rfind('/');
    index_->add(*target.listed, std::string_view(target.path).substr(slash + 1), other);
    other = other && exclusive;
    return Outcome::ok;
  }
  return exclusive ? other_spelling_made(target, other) : Outcome::ok;
}

void PathResolver::removed(const HostPath& target) {
  if (target.listed) {
    const std::size_t slash = target.path.rfind('/');
    index_->remove(*target.listed, std::string_view(target.path).substr(slash + 1));
  }
}

Outcome PathResolver::other_spelling_made(const HostPath& target, bool& found) {
  found = false;
  const std::size_t slash = target.path.rfind('/');
  const std::string folder = target.path.substr(0, slash + 1);
  std::string other;
  const Outcome outcome = first_other_case(folder, std::string_view(target.path).substr(slash + 1),
                                           Search::asking, recheck_asks, other);
  found = !other.empty();
  return outcome;
}

}  // namespace morvalin::posix
