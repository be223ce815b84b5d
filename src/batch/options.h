#pragma once

// The batch's command line, read by the GNU conventions: options before,
// between and after the names; "--" ends them; a long option may be cut to
// any beginning that names it alone and takes its value after "=" or as the
// next argument; short options may be run together ("-qv", "-j4").

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace morvalin::batch {

struct Options {
  std::vector<std::string> names;   // the names as given, in their order
  std::optional<std::string> list;  // --from: a file of names, "-" standard input
  bool null_separated = false;      // -0: the list's names end in NUL, not a line end
  std::optional<unsigned> jobs;     // -j: conversions at once; none: the processors
  std::optional<std::string> into;  // --into: the folder that takes the outputs
  bool quiet = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

inline constexpr unsigned most_jobs = 1024;

struct ParsedOptions {
  Options options;
  std::string error;  // the usage error's first line; empty when the line is sound
};

// Reads the arguments after the program's name. "--help" and "--version"
// are taken wherever they stand; a missing file operand is not checked here
// (the list may bring the names).
ParsedOptions parse_options(const std::vector<std::string>& arguments);

}  // namespace morvalin::batch
