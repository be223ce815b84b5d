// Fuzzes the code stripper: the first byte chooses whether the string space
// is tight (the next two bytes give its spare room), the rest is the line.
// The stripped line must equal the rule's own result, hold no marker and be
// no longer than the line; when the string space runs out, the failure is 14
// and the line is one of the versions the stripping passes through.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/failure.h"
#include "mismatch.h"
#include "reference.h"
#include "textio/string_space.h"
#include "translate/stripper.h"

namespace {

[[noreturn]] void mismatch(const char* what) {
  morvalin::fuzzing::mismatch("stripper", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool tight = (data[0] & 1) != 0;
  std::size_t skip = 1;
  std::size_t spare = morvalin::StringSpace::host_capacity;
  if (tight) {
    if (size < 3) {
      return 0;
    }
    spare = data[1] | (static_cast<std::size_t>(data[2]) << 8);
    skip = 3;
  }
  const std::string input(reinterpret_cast<const char*>(data) + skip, size - skip);
  if (input.size() > 32767) {
    return 0;
  }
  const std::vector<std::string> steps = morvalin::reference::strip_steps(input);

  morvalin::StringSpace strings(input.size() + spare);
  std::string line = input;
  strings.take(line.size());
  try {
    morvalin::strip_line(strings, line);
  } catch (const morvalin::Failure& failure) {
    if (!tight || failure.number() != morvalin::fail::out_of_string_space) {
      mismatch("a failure other than running out of string space");
    }
    bool passed_through = false;
    for (const auto& step : steps) {
      passed_through = passed_through || step == line;
    }
    if (!passed_through || line == steps.back()) {
      mismatch("out of string space with a line the stripping never holds");
    }
    if (strings.used() != line.size()) {
      mismatch("the string space does not hold just the line after the failure");
    }
    return 0;
  }
  if (line != steps.back()) {
    mismatch("the result differs from the search-from-position-1 rule");
  }
  if (line.find("@X") != std::string::npos || line.size() > input.size()) {
    mismatch("the result holds a marker or grew");
  }
  if (strings.used() != line.size()) {
    mismatch("the string space does not hold just the stripped line");
  }
  return 0;
}
