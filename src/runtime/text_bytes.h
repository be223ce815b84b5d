#pragma once

// The bytes that shape a text file and its lines: the line ends, the NUL that
// reading drops, the mark that ends a disk file's data, and the two
// characters of a colour code's marker. Every part of the program names them
// from here.

#include <string_view>

namespace morvalin::text_byte {

inline constexpr char cr = '\x0D';
inline constexpr char lf = '\x0A';
inline constexpr char nul = '\x00';  // dropped from a line that is read
// The first one ends the data of a disk file; none is ever written.
inline constexpr char end_of_file_mark = '\x1A';
// A colour code begins with these two; two more characters follow.
inline constexpr char at_sign = '@';
inline constexpr char capital_x = 'X';
// Every line written ends with these two.
inline constexpr std::string_view line_end = "\x0D\x0A";

}  // namespace morvalin::text_byte
