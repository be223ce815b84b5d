#pragma once

// The folders of a batch: host paths split into folder and name, folders
// told apart by what they are (not by how they are spelt), and the files
// services of each conversion. Every call may come from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/conversion_files.h"
#include "platform/host_error.h"
#include "platform/outcome.h"

namespace morvalin {

// What a folder is, whatever path names it: the device and inode on a POSIX
// host, the volume serial number and file index on Windows.
struct FolderKey {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FolderKey&, const FolderKey&) = default;
  friend bool operator<(const FolderKey& a, const FolderKey& b) {
    return a.device != b.device ? a.device < b.device : a.index < b.index;
  }
};

// A host path cut before its final name: `folder` is what stands before it,
// separator kept ("" for a bare name, which lies in the working folder), and
// `name` the final name ("" when the path ends in a separator).
struct SplitPath {
  std::string folder;
  std::string name;
};

class FolderServices {
 public:
  FolderServices() = default;
  FolderServices(const FolderServices&) = delete;
  FolderServices& operator=(const FolderServices&) = delete;
  FolderServices(FolderServices&&) = delete;
  FolderServices& operator=(FolderServices&&) = delete;
  virtual ~FolderServices() = default;

  // Cuts a host path before its final name, by the host's separators.
  virtual SplitPath split(std::string_view path) = 0;
  // The folder a host folder path names ("" the working folder); an outcome
  // and the host's error when it is not a folder that can be reached.
  virtual Outcome identify(std::string_view folder, FolderKey& key, HostError& error) = 0;
  // The file services of one conversion: drive C the input's folder, drive
  // D the output's folder when `output_folder` is not empty.
  virtual std::unique_ptr<ConversionFiles> files_for(std::string_view input_folder,
                                                     std::string_view output_folder) = 0;
  // The entry of a folder named exactly `name` or, failing that, the first
  // in byte order of those that differ from it only in ASCII case, as the
  // batch's listing of the folder has it; `found` is empty when none is.
  virtual Outcome find_entry(std::string_view folder, std::string_view name,
                             std::string& found) = 0;
};

}  // namespace morvalin
