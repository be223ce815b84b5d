#pragma once

// What became of one file of a batch, and the line that says so.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvalin::batch {

// The kinds of ending, in the order the summary counts them.
enum class Kind : std::uint8_t {
  converted,
  output_exists,
  clash,
  not_dos_name,
  line_too_long,
  failed,
  stopped,
};
inline constexpr std::size_t kind_count = 7;

struct FileResult {
  Kind kind = Kind::failed;
  // converted, output_exists, clash, no room: the output's name as shown;
  // clash: also `other`, the earlier name that made it.
  std::string output;
  std::string other;
  // line_too_long: the line's number, and whether the file's lines end in
  // a line feed alone.
  std::size_t line = 0;
  bool line_feeds_only = false;
  // failed: what failed and why.
  enum class Step : std::uint8_t { read, write, no_room, other, unmatched } step = Step::other;
  std::string reason;
  // stopped: taken after the ending signal and never begun; such a file
  // has no line and is not counted.
  bool unbegun = false;
};

// The line for a file, ended by a line feed; empty for a converted file
// unless `verbose`.
std::string result_line(std::string_view name, const FileResult& result, bool verbose);

// A name as a line shows it: control bytes written as \n, \t, \r or \xHH,
// so that every name takes one line.
std::string shown_name(std::string_view name);

}  // namespace morvalin::batch
