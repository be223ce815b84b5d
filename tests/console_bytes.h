#pragma once

// The console bytes the program prints for each of its endings when standard
// output is redirected, written out here independently of the program's own
// constants so that a changed message is caught.

#include <string>

namespace morvalin::expected {

inline const std::string banner =
    "Morvalin v1. - Strips PCBoard(tm) @Xhh codes from files.\r\n"
    "Removes colour codes; writes the result to BASE.NEW.\r\n"
    "\r\n";
inline const std::string usage =
    "Error - Invalid command line parameter!\r\n"
    "Usage:  Morvalin <filename>\r\n";
inline const std::string catch_all = "Error! Invalid filename or file structure!\r\n";
inline const std::string success = "Translation sucessful.\r\n";
inline const std::string key_wait = "\r\nHit any key to return to system\r\n";

// The overwrite message for a base name short enough to share its first line
// with "A file named: ".
inline std::string overwrite(const std::string& base) {
  return "A file named: " + base +
         ".NEW already exists and Morvalin will not\r\n"
         "overwrite it. Please read the supplied documentation.\r\n";
}

}  // namespace morvalin::expected
