#pragma once

// The files of a batch in the order given, each with its folder and the
// output it makes, and the order their conversions may take: a file waits
// for the file before it that makes the same output (the same name in the
// same folder, however that folder is spelt), and when that one converted
// it clashes with it instead of being converted.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_services.h"

namespace morvalin::batch {

inline constexpr std::uint32_t no_file = std::numeric_limits<std::uint32_t>::max();

struct PlannedFile {
  std::string name;                // as given
  std::uint32_t folder = 0;        // the index of its folder in the plan's folders
  std::uint32_t leaf_at = 0;       // where the file's own name begins in `name`
  std::uint32_t before = no_file;  // the file before it that makes the same output
  std::uint32_t after = no_file;   // the file after it that makes the same output
  [[nodiscard]] std::string_view leaf() const { return std::string_view(name).substr(leaf_at); }
  [[nodiscard]] std::string_view folder_part() const {
    return std::string_view(name).substr(0, leaf_at);
  }
};

struct PlannedFolder {
  Outcome outcome = Outcome::ok;  // not ok: the folder cannot be reached
  HostError error;
};

class BatchPlan {
 public:
  // Plans the names; `into` is the output folder ("" for none) and its key.
  BatchPlan(FolderServices& folders, std::vector<std::string> names, std::string_view into,
            FolderKey into_key);

  [[nodiscard]] std::size_t size() const { return files_.size(); }
  [[nodiscard]] const PlannedFile& file(std::size_t index) const { return files_[index]; }
  [[nodiscard]] const PlannedFolder& folder_of(std::size_t index) const {
    return folders_[files_[index].folder];
  }

 private:
  std::vector<PlannedFile> files_;
  std::vector<PlannedFolder> folders_;
};

}  // namespace morvalin::batch
