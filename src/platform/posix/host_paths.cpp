#include "platform/posix/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/path_components.h"
#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) {
      return false;
    }
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entries of a host directory whose names equal `name` without regard to
// ASCII case, in byte order; the exact name, when present, is `exact`.
struct Matches {
  bool unlisted = false;  // the directory could not be listed
  bool exact = false;
  std::vector<std::string> others;
};

Outcome list_matches(const std::string& directory, std::string_view name, Matches& matches) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) {
    if (errno == EACCES) {
      // The directory may be passed through but not listed: only the name as
      // given can be reached, and the host decides whether it exists.
      matches.unlisted = true;
      return Outcome::ok;
    }
    return outcome_of(errno, Step::lookup);
  }
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view entry_name(entry->d_name);
    if (entry_name == name) {
      matches.exact = true;
    } else if (same_ignoring_case(entry_name, name)) {
      matches.others.emplace_back(entry_name);
    }
    errno = 0;
  }
  if (errno != 0) {
    return outcome_of(errno, Step::lookup);
  }
  return Outcome::ok;
}

// Finds the host entry that a DOS path component names in a host directory:
// the entry of exactly that name, otherwise the first in byte order of those
// that differ only in case. A component that ends in a dot (an empty
// extension) names the entry without the dot, unless an entry bears the name
// with its dot. `found` is left empty when nothing matches.
Outcome match_component(const std::string& directory, std::string_view component,
                        std::string& found) {
  found.clear();
  std::string_view name = component;
  const bool all_dots = component.find_first_not_of('.') == std::string_view::npos;
  if (!all_dots && component.back() == '.') {
    Matches with_dot;
    Outcome outcome = list_matches(directory, component, with_dot);
    if (outcome != Outcome::ok) {
      return outcome;
    }
    if (with_dot.exact) {
      found = component;
      return Outcome::ok;
    }
    name.remove_suffix(1);
  }
  Matches matches;
  Outcome outcome = list_matches(directory, name, matches);
  if (outcome != Outcome::ok) {
    return outcome;
  }
  if (matches.exact || matches.unlisted) {
    found = name;
  } else if (!matches.others.empty()) {
    found = *std::min_element(matches.others.begin(), matches.others.end());
  }
  return Outcome::ok;
}

// Goes down from `directory` (ending in "/") through a directory that the
// component names; path_not_found when there is none.
Outcome enter_directory(std::string& directory, std::string_view component) {
  std::string found;
  if (const Outcome outcome = match_component(directory, component, found);
      outcome != Outcome::ok) {
    return outcome;
  }
  if (found.empty()) {
    return Outcome::path_not_found;
  }
  directory += found;
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) {
    return outcome_of(errno, Step::lookup);
  }
  if (!S_ISDIR(info.st_mode)) {
    return Outcome::path_not_found;
  }
  directory += '/';
  return Outcome::ok;
}

// The final component in its directory: the entry it names, or the name as
// given (less a trailing dot) when there is none.
Outcome find_final(const std::string& directory, std::string_view last, HostPath& target) {
  std::string found;
  if (const Outcome outcome = match_component(directory, last, found); outcome != Outcome::ok) {
    return outcome;
  }
  if (!found.empty()) {
    target = {directory + found, true};
    return Outcome::ok;
  }
  const bool all_dots = last.find_first_not_of('.') == std::string_view::npos;
  if (!all_dots && last.back() == '.') {
    last.remove_suffix(1);
  }
  target = {directory + std::string(last), false};
  return Outcome::ok;
}

}  // namespace

Outcome resolve(std::string_view dos_path, HostPath& target) {
  if (dos_path.size() < 2 || (dos_path[0] != 'C' && dos_path[0] != 'c') || dos_path[1] != ':' ||
      dos_path.find('\0') != std::string_view::npos) {
    return Outcome::path_not_found;
  }
  const std::vector<std::string_view> components = path_components(dos_path.substr(2));
  std::string directory = "/";
  if (components.empty()) {
    target = {directory, true};
    return Outcome::ok;
  }
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (const Outcome outcome = enter_directory(directory, components[i]); outcome != Outcome::ok) {
      return outcome;
    }
  }
  return find_final(directory, components.back(), target);
}

}  // namespace morvalin::posix
