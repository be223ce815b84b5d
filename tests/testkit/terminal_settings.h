#pragma once

// Whether a terminal's settings are as they were: every mode flag, every
// control character and both speeds.

#include <termios.h>

#include <algorithm>
#include <iterator>

namespace morvalin::testkit {

inline bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace morvalin::testkit
