#pragma once

// The batch program from its command line to its end: the names gathered,
// planned and converted by as many workers as it is told, the lines and the
// summary written in the order given, the progress line kept, and the exit
// status (0 every file converted, 1 some were not, 2 a usage error), or the
// end by an ending signal once the files in progress have stopped.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch/options.h"
#include "batch/summary.h"
#include "platform/batch_host.h"

namespace morvalin::batch {

namespace exit_status {
inline constexpr int converted = 0;
inline constexpr int not_all = 1;
inline constexpr int usage = 2;
}  // namespace exit_status

class BatchRun {
 public:
  explicit BatchRun(BatchHost& host) : host_(host) {}

  // Runs the batch and returns its exit status; after an ending signal the
  // process ends by it instead. A batch that finds no memory for its own
  // work says so on standard error and ends with status 1, every file it
  // has converted kept and none left half made.
  int run();

 private:
  int run_batch();
  int usage_error(std::string_view line);
  // The names to convert, and among them the patterns that matched no
  // file; or false and the exit status of a usage error.
  bool gather_names(const Options& options, std::vector<std::string>& names,
                    std::set<std::size_t>& unmatched, int& status);
  int convert_all(const Options& options, std::vector<std::string> names,
                  const std::set<std::size_t>& unmatched);

  BatchHost& host_;
};

}  // namespace morvalin::batch
