#pragma once

// The folders of a batch on a Windows host. A host path is cut after its
// last backslash or slash, or after the colon of a drive ("C:NAME" is NAME
// in the current directory of drive C). A folder is what its volume serial
// number and file index say it is. The matching of names without regard to
// case is the system's own: an entry is found by asking for its name, never
// by listing its folder.

#include <memory>
#include <string>
#include <string_view>

#include "platform/folder_services.h"

namespace morvalin::win32 {

// A host path cut before its final name (see FolderServices::split).
SplitPath split_host_path(std::string_view path);

class HostFolders final : public FolderServices {
 public:
  SplitPath split(std::string_view path) override { return split_host_path(path); }
  // Any folder the path leads to, reparse points followed; a file is no
  // folder (ERROR_DIRECTORY).
  Outcome identify(std::string_view folder, FolderKey& key, HostError& error) override;
  // The host's files (host_files.h) with drive C standing for the input's
  // folder and D for the output's.
  std::unique_ptr<ConversionFiles> files_for(std::string_view input_folder,
                                             std::string_view output_folder) override;
  // The entry as the folder spells it; Windows folders hold one entry of a
  // name in any case.
  Outcome find_entry(std::string_view folder, std::string_view name, std::string& found) override;
};

}  // namespace morvalin::win32
