/*
 * Goes through the names once, in order, linking files that make the same output into chains
 * through `before` and `after`. Each spelling of a folder is identified at its first use, and
 * different spellings meet again through equal keys.
 */
#include "batch/batch_plan.h"

#include <map>
#include <utility>

#include "batch/conversion.h"

namespace morvalin::batch {

BatchPlan::BatchPlan(FolderServices& folders, std::vector<std::string> names, std::string_view into,
                     FolderKey into_key) {
  // Each folder as spelt is asked for once; the outputs are told apart by
  // the folder they go to, as it is, and their DOS name.
  std::map<std::string, std::pair<std::uint32_t, FolderKey>, std::less<>> spelt;
  std::map<std::pair<FolderKey, std::string>, std::uint32_t> last_maker;
  files_.reserve(names.size());
  for (std::string& name : names) {
    const SplitPath split = folders.split(name);
    auto found = spelt.find(split.folder);
    if (found == spelt.end()) {
      PlannedFolder folder;
      FolderKey key;
      folder.outcome = folders.identify(split.folder, key, folder.error);
      const auto index = static_cast<std::uint32_t>(folders_.size());
      folders_.push_back(std::move(folder));
      found = spelt.emplace(split.folder, std::make_pair(index, key)).first;
    }
    PlannedFile file;
    file.folder = found->second.first;
    // Taken while `name` still has its text, which the move below takes away.
    file.leaf_at = static_cast<std::uint32_t>(name.size() - split.name.size());
    file.name = std::move(name);
    const auto index = static_cast<std::uint32_t>(files_.size());
    const std::string output = output_name_of(file.leaf(), !into.empty());
    // A file with an unreachable folder or no output name joins no chain, so it neither waits nor
    // is waited for.
    if (folders_[file.folder].outcome == Outcome::ok && !output.empty()) {
      const FolderKey output_folder = into.empty() ? found->second.second : into_key;
      auto [maker, fresh] = last_maker.try_emplace({output_folder, output}, index);
      if (!fresh) {
        file.before = maker->second;
        files_[maker->second].after = index;
        // The newest maker takes over, so files 0, 2 and 5 with one output link as 0-2 and 2-5,
        // never 0-5.
        maker->second = index;
      }
    }
    files_.push_back(std::move(file));
  }
}

}  // namespace morvalin::batch
