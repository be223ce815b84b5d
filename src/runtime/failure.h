#pragma once

// The failure that every step raises when it cannot do its work. A failure
// carries its number (one of the catalogue's) and the place in the program
// that raised it; the driver alone catches failures and decides, by phase,
// what they mean.

#include <cstdint>
#include <exception>

#include "runtime/failure_catalogue.h"

namespace morvalin {

// Where a failure was raised, shown by the untrapped-failure report as
// SSSS:OOOO. The segment is a hash of the raising source file, the offset its
// line, so one raising site always reports the same position.
struct FailurePosition {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The position of the raising site: its source file and line.
FailurePosition position_of(const char* file, unsigned line);

class Failure : public std::exception {
 public:
  Failure(std::uint16_t number, FailurePosition position) : number_(number), position_(position) {}
  [[nodiscard]] std::uint16_t number() const { return number_; }
  [[nodiscard]] FailurePosition position() const { return position_; }
  [[nodiscard]] const char* what() const noexcept override { return failure_text(number_); }

 private:
  std::uint16_t number_;
  FailurePosition position_;
};

// Abandons the current step with the failure of that number. The raising
// site is the caller's, filled in by the compiler (std::source_location is
// not available to every compiler that builds the program, clang 14 among
// them).
[[noreturn]] void raise_failure(std::uint16_t number, const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE());

}  // namespace morvalin
