/*
 * Resolves host folder paths for the conversions of a batch. Both root_of and find_entry go
 * through identify, whose key from stat lets two spellings of one folder share an entry in index_.
 * files_for passes that same index on with the drive roots, while find_entry asks it for a single
 * name.
 */
#include "platform/posix/batch_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <optional>

#include "platform/posix/conversion_files.h"
#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

// The host path of a folder for the host's calls, ending in "/".
std::string host_folder(std::string_view folder) {
  // Appending a slash to an empty path would name the root directory instead of the working
  // folder.
  if (folder.empty()) {
    return "./";
  }
  std::string path(folder);
  if (path.back() != '/') {
    path += '/';
  }
  return path;
}

}  // namespace

// The slash stays with the folder, so "/NAME" gives "/" and "NAME", and "a/b/" gives "a/b/" and an
// empty name.
SplitPath BatchFolders::split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {"", std::string(path)};
  }
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

Outcome BatchFolders::identify(std::string_view folder, FolderKey& key, HostError& error) {
  error = {};
  // No host path holds a NUL: none leads anywhere.
  if (folder.find('\0') != std::string_view::npos) {
    error = host_error(ENOENT);
    return Outcome::path_not_found;
  }
  const std::string path = folder.empty() ? "." : std::string(folder);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // Copied at once, since later calls may change errno.
    const int number = errno;
    error = host_error(number);
    return outcome_of(number, Step::lookup);
  }
  if (!S_ISDIR(info.st_mode)) {
    error = host_error(ENOTDIR);
    return Outcome::path_not_found;
  }
  key = {info.st_dev, info.st_ino};
  return Outcome::ok;
}

DriveRoot BatchFolders::root_of(std::string_view folder) {
  DriveRoot root{host_folder(folder), std::nullopt};
  FolderKey key;
  HostError error;
  // A folder that can't be identified still becomes a root, only without a key; the error is
  // dropped here.
  if (identify(folder, key, error) == Outcome::ok) {
    root.key = key;
  }
  return root;
}

std::unique_ptr<ConversionFiles> BatchFolders::files_for(std::string_view input_folder,
                                                         std::string_view output_folder) {
  std::optional<DriveRoot> output;
  if (!output_folder.empty()) {
    output = root_of(output_folder);
  }
  return std::make_unique<HostConversionFiles>(index_, root_of(input_folder), std::move(output));
}

Outcome BatchFolders::find_entry(std::string_view folder, std::string_view name,
                                 std::string& found) {
  found.clear();
  FolderKey key;
  HostError error;
  if (const Outcome outcome = identify(folder, key, error); outcome != Outcome::ok) {
    return outcome;
  }
  // No entry's name holds a slash or a NUL.
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    // With found already cleared, ok here means no match.
    return Outcome::ok;
  }
  try {
    const std::string path = host_folder(folder);
    // A null listing makes the lookup read the folder itself through HostEntries.
    return index_.visit(key, path, [&](FolderEntries* listed) {
      if (listed != nullptr) {
        return match_name(*listed, name, found);
      }
      HostEntries host(path, Search::cheaper);
      return match_name(host, name, found);
    });
  } catch (const std::bad_alloc&) {
    // Drops whatever match was stored before memory ran out.
    found.clear();
    return Outcome::insufficient_memory;
  }
}

}  // namespace morvalin::posix
