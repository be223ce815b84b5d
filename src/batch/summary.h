#pragma once

// The counts of a batch's endings, and the summary line that gives them.

#include <array>
#include <cstddef>
#include <string>

#include "batch/file_result.h"

namespace morvalin::batch {

class Summary {
 public:
  void count(Kind kind) { ++counts_.at(static_cast<std::size_t>(kind)); }
  [[nodiscard]] std::size_t of(Kind kind) const {
    return counts_.at(static_cast<std::size_t>(kind));
  }
  [[nodiscard]] std::size_t files() const;
  [[nodiscard]] bool all_converted() const { return files() == of(Kind::converted); }

  // "2,000 files: 1,780 converted, 100 kept (output exists), 100 clashes",
  // the kinds after "converted" only where they count any; ended by a line
  // feed.
  [[nodiscard]] std::string line() const;

 private:
  std::array<std::size_t, kind_count> counts_{};
};

// A count with a comma before each group of three digits: "100,000".
std::string grouped(std::size_t number);

}  // namespace morvalin::batch
