#pragma once

// The one budget that every text string of the run draws on. Text strings
// keep their bytes in ordinary containers; the budget only counts them, so
// that a run that would need more text memory than it has ends with
// fail::out_of_string_space where the program's own string space would have
// run out.

#include <cstddef>
#include <new>

#include "runtime/failure.h"

namespace morvalin {

class StringSpace {
 public:
  // Room for the longest text (longest_text) and its growing copy, with ample
  // room to spare: on the host, fail::out_of_string_space never comes before
  // fail::illegal_function_call.
  static constexpr std::size_t host_capacity = std::size_t{1} << 20;

  explicit StringSpace(std::size_t capacity = host_capacity) : capacity_(capacity) {}

  // Charges n bytes to the budget, or raises fail::out_of_string_space when
  // they do not fit.
  void charge(std::size_t n) {
    if (n > capacity_ - used_) {
      raise_failure(fail::out_of_string_space);
    }
    used_ += n;
  }

  void refund(std::size_t n) { used_ = n > used_ ? 0 : used_ - n; }

  [[nodiscard]] std::size_t used() const { return used_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// Runs `make`, which makes or lengthens a text string, and returns its
// result. A text that cannot get the memory for its bytes is out of string
// space, as a text that does not fit the budget is: fail::out_of_string_space,
// raised at the caller's site.
template <typename Make>
decltype(auto) make_text(Make&& make, const char* file = __builtin_FILE(),
                         unsigned line = __builtin_LINE()) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    raise_failure(fail::out_of_string_space, file, line);
  }
}

}  // namespace morvalin
