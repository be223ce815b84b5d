#pragma once

// The fixed texts the driver prints, each exactly as it is shown.

#include <string_view>

namespace morvalin::text {

inline constexpr std::string_view banner =
    "Morvalin v1. - Strips PCBoard(tm) @Xhh codes from files.";
inline constexpr std::string_view notice = "Removes colour codes; writes the result to BASE.NEW.";
inline constexpr std::string_view usage_error = "Error - Invalid command line parameter!";
inline constexpr std::string_view usage = "Usage:  Morvalin <filename>";
inline constexpr std::string_view catch_all = "Error! Invalid filename or file structure!";
inline constexpr std::string_view module_name = "MORVALIN";
inline constexpr std::string_view key_wait = "Hit any key to return to system";

}  // namespace morvalin::text
