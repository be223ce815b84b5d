/*
 * Turns the result of one file into the line the user reads. result_line puts the name in front,
 * why picks the wording by the result's kind and, for a failed one, by its step, and shown_name
 * makes names printable. The functions work on their arguments alone and share no state.
 */
#include "batch/file_result.h"

#include <array>

#include "batch/joined.h"

namespace morvalin::batch {

namespace {

constexpr std::string_view too_long = " is longer than 32,766 characters";
constexpr std::string_view line_feeds_hint =
    " (its lines end in LF alone; DOS text ends them in CR LF)";

std::string why(const FileResult& result) {
  using Step = FileResult::Step;
  switch (result.kind) {
    case Kind::converted:
      return joined({"converted to ", shown_name(result.output)});
    case Kind::output_exists:
      return joined({"output exists: ", shown_name(result.output)});
    case Kind::clash:
      return joined(
          {"clash: ", shown_name(result.output), " is made from ", shown_name(result.other)});
    case Kind::not_dos_name:
      return "not a DOS name (8.3)";
    case Kind::line_too_long:
      return joined({"line ", std::to_string(result.line), too_long,
                     result.line_feeds_only ? line_feeds_hint : std::string_view()});
    case Kind::stopped:
      return "stopped";
    case Kind::failed:
      break;
  }
  // Only a failed result gets this far, the other kinds having returned their own words, so step
  // and reason matter for it alone.
  switch (result.step) {
    case Step::read:
      return joined({"cannot read: ", result.reason});
    case Step::write:
      return joined({"cannot write ", shown_name(result.output), ": ", result.reason});
    case Step::no_room:
      return joined({"out of space writing ", shown_name(result.output)});
    case Step::unmatched:
      return "no file matches";
    case Step::other:
      break;
  }
  return joined({"failed: ", result.reason});
}

}  // namespace

std::string shown_name(std::string_view name) {
  constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                        '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    // Without the cast, a byte of 0x80 or more would be negative where char is signed and would be
    // taken for a control byte; with it, the bytes of a UTF-8 name pass unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown += "\\x";
      // Both digits are written even when the first is 0: byte 0x1B gives \x1B, byte 0x01 gives
      // \x01.
      shown += digits.at(byte >> 4U);
      shown += digits.at(byte & 0xFU);
    }
  }
  return shown;
}

std::string result_line(std::string_view name, const FileResult& result, bool verbose) {
  if (result.kind == Kind::converted && !verbose) {
    return {};
  }
  std::string line = shown_name(name);
  line += ": ";
  line += why(result);
  line += '\n';
  return line;
}

}  // namespace morvalin::batch
