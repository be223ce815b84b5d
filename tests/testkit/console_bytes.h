#pragma once

// The program's fixed texts, and the console bytes it prints for each of its
// endings when standard output is redirected, written out here (and in
// console_lines.sh for the script tests) independently of the program's own
// constants so that a changed message is caught. Tests build the whole
// screens and byte strings they expect from these names.

#include <string>

namespace morvalin::expected {

// The text of each line the program prints, without its line end.
namespace line {
inline const std::string banner = "Morvalin v1. - Strips PCBoard(tm) @Xhh codes from files.";
inline const std::string notice = "Removes colour codes; writes the result to BASE.NEW.";
inline const std::string usage_error = "Error - Invalid command line parameter!";
inline const std::string usage = "Usage:  Morvalin <filename>";
inline const std::string catch_all = "Error! Invalid filename or file structure!";
inline const std::string success = "Translation sucessful.";
inline const std::string key_wait = "Hit any key to return to system";
// The overwrite message: its start, the name's BASE, what follows the BASE,
// then its second line.
inline const std::string overwrite_start = "A file named: ";
inline const std::string overwrite_after_base = ".NEW already exists and Morvalin will not";
inline const std::string overwrite_end = "overwrite it. Please read the supplied documentation.";
}  // namespace line

inline const std::string banner = line::banner + "\r\n" + line::notice + "\r\n\r\n";
inline const std::string usage = line::usage_error + "\r\n" + line::usage + "\r\n";
inline const std::string catch_all = line::catch_all + "\r\n";
inline const std::string success = line::success + "\r\n";
inline const std::string key_wait = "\r\n" + line::key_wait + "\r\n";

// The overwrite message for a base name short enough to share its first line
// with "A file named: ".
inline std::string overwrite(const std::string& base) {
  return line::overwrite_start + base + line::overwrite_after_base + "\r\n" + line::overwrite_end +
         "\r\n";
}

}  // namespace morvalin::expected
