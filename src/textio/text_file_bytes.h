#pragma once

// The bytes that shape a text file: the line ends, and the mark that ends a
// disk file's data.

#include <string_view>

namespace morvalin::text_byte {

inline constexpr char cr = '\x0D';
inline constexpr char lf = '\x0A';
inline constexpr char nul = '\x00';  // dropped from a line that is read
// The first one ends the data of a disk file; none is ever written.
inline constexpr char end_of_file_mark = '\x1A';
// Every line written ends with these two.
inline constexpr std::string_view line_end = "\x0D\x0A";

}  // namespace morvalin::text_byte
