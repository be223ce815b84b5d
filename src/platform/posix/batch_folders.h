#pragma once

// The folders of a batch on a POSIX host: paths cut at their last slash,
// folders told apart by device and inode, and the files of each conversion,
// whose folders are looked up in the batch's one listing of each
// (folder_index.h).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/folder_services.h"
#include "platform/posix/folder_index.h"
#include "platform/posix/host_paths.h"

namespace morvalin::posix {

class BatchFolders final : public FolderServices {
 public:
  // "a/b/NAME" is "a/b/" and "NAME"; "NAME" is "" and "NAME".
  SplitPath split(std::string_view path) override;
  // By the folder's stat ("" is the working folder); a path that leads to
  // something else than a folder is path_not_found, with ENOTDIR's text.
  Outcome identify(std::string_view folder, FolderKey& key, HostError& error) override;
  std::unique_ptr<ConversionFiles> files_for(std::string_view input_folder,
                                             std::string_view output_folder) override;
  Outcome find_entry(std::string_view folder, std::string_view name, std::string& found) override;

  // How many folders the batch has listed.
  [[nodiscard]] std::size_t listings() const { return index_.listings(); }

 private:
  // A folder as the root of a drive.
  DriveRoot root_of(std::string_view folder);

  FolderIndex index_;
};

}  // namespace morvalin::posix
