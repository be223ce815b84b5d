#include "platform/posix/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <new>
#include <utility>
#include <vector>

#include "platform/path_components.h"
#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

bool all_dots(std::string_view component) {
  return component.find_first_not_of('.') == std::string_view::npos;
}

// Whether the folder holds an entry of exactly this name, as the host says
// now; `info` is what it says of the entry.
bool probe(const std::string& folder, std::string_view name, bool follow, struct stat& info) {
  std::string path = folder;
  path += name;
  return (follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) == 0;
}

// When `rest` (a DOS path after its drive) begins with the host's working
// directory as HostFiles::current_directory reports it, takes that part off
// and gives the working directory's path from the root, ending in "/".
bool from_working_directory(std::string_view& rest, std::string& working) {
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
  working.assign(cwd);
  working += '/';
  return true;
}

}  // namespace

Outcome PathResolver::listing_of(const Folder& folder, FolderListing*& listing) {
  auto kept = listings_.find(folder.key);
  if (kept == listings_.end()) {
    // Kept only once whole: a listing cut short (by an error, or by memory
    // that could not be had) would hide entries from every later lookup.
    FolderListing fresh;
    if (const Outcome outcome = fresh.read(folder.path); outcome != Outcome::ok) {
      return outcome;
    }
    kept = listings_.emplace(folder.key, std::move(fresh)).first;
  }
  listing = &kept->second;
  return Outcome::ok;
}

// The entry of exactly the component's name, otherwise the first in byte
// order of those that differ only in case. A component that ends in a dot
// (an empty extension) names the entry without the dot, unless an entry
// bears the name with its dot. An exact name that the host does not find by
// itself (a folder that may be listed but not passed through, a dangling
// link followed) is looked for in the listing, as every other name is.
Outcome PathResolver::match_component(const Folder& folder, std::string_view component, bool follow,
                                      std::string& found, FolderListing*& listing,
                                      struct stat& probed) {
  found.clear();
  listing = nullptr;
  std::string_view name = component;
  if (!all_dots(component) && component.back() == '.') {
    if (probe(folder.path, component, follow, probed)) {
      found = component;
      return Outcome::ok;
    }
    if (const Outcome outcome = listing_of(folder, listing); outcome != Outcome::ok) {
      return outcome;
    }
    if (listing->has(component)) {
      found = component;
      return Outcome::ok;
    }
    name.remove_suffix(1);
  }
  if (probe(folder.path, name, follow, probed)) {
    found = name;
    listing = nullptr;
    return Outcome::ok;
  }
  if (listing == nullptr) {
    if (const Outcome outcome = listing_of(folder, listing); outcome != Outcome::ok) {
      return outcome;
    }
  }
  if (listing->unlisted() || listing->has(name)) {
    found = name;
  } else {
    found = listing->first_other_case(name);
  }
  return Outcome::ok;
}

// Goes down from the folder through a directory that the component names;
// path_not_found when there is none.
Outcome PathResolver::enter_directory(Folder& folder, std::string_view component) {
  std::string found;
  FolderListing* listing = nullptr;
  struct stat info {};
  if (const Outcome outcome = match_component(folder, component, true, found, listing, info);
      outcome != Outcome::ok) {
    return outcome;
  }
  if (found.empty()) {
    return Outcome::path_not_found;
  }
  folder.path += found;
  folder.key += found;
  if (listing != nullptr && stat(folder.path.c_str(), &info) != 0) {
    return outcome_of(errno, Step::lookup);
  }
  if (!S_ISDIR(info.st_mode)) {
    return Outcome::path_not_found;
  }
  folder.path += '/';
  folder.key += '/';
  return Outcome::ok;
}

// The final component in its folder: the entry it names, or the name as
// given (less a trailing dot) when there is none.
Outcome PathResolver::find_final(const Folder& folder, std::string_view last, HostPath& target) {
  std::string found;
  FolderListing* listing = nullptr;
  struct stat info {};
  if (const Outcome outcome = match_component(folder, last, false, found, listing, info);
      outcome != Outcome::ok) {
    return outcome;
  }
  if (!found.empty()) {
    target = {folder.path + found, true, listing};
    return Outcome::ok;
  }
  if (!all_dots(last) && last.back() == '.') {
    last.remove_suffix(1);
  }
  target = {folder.path + std::string(last), false, listing};
  return Outcome::ok;
}

Outcome PathResolver::resolve(std::string_view dos_path, HostPath& target) {
  if (dos_path.size() < 2 || (dos_path[0] != 'C' && dos_path[0] != 'c') || dos_path[1] != ':' ||
      dos_path.find('\0') != std::string_view::npos) {
    return Outcome::path_not_found;
  }
  std::string_view rest = dos_path.substr(2);
  Folder folder{"/", "/"};
  if (std::string working; from_working_directory(rest, working)) {
    folder = {"./", std::move(working)};
  }
  const std::vector<std::string_view> components = path_components(rest);
  if (components.empty()) {
    target = {folder.path, true};
    return Outcome::ok;
  }
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (const Outcome outcome = enter_directory(folder, components[i]); outcome != Outcome::ok) {
      return outcome;
    }
  }
  return find_final(folder, components.back(), target);
}

void PathResolver::add_created(const HostPath& target) noexcept {
  if (target.exists || target.folder == nullptr) {
    return;
  }
  const std::size_t slash = target.path.rfind('/');
  try {
    target.folder->add(std::string_view(target.path).substr(slash + 1));
  } catch (const std::bad_alloc&) {
    for (auto kept = listings_.begin(); kept != listings_.end(); ++kept) {
      if (&kept->second == target.folder) {
        listings_.erase(kept);
        return;
      }
    }
  }
}

}  // namespace morvalin::posix
