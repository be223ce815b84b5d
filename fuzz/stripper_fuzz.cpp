// Fuzzes the code stripper: the first byte chooses whether the string space
// is tight (the next two bytes give its spare room), the rest is the line.
// The stripped line must equal the rule's own result, hold no marker and be
// no longer than the line; when the string space runs out, the failure is 14
// and the line is one of the versions the stripping passes through. The
// copying stripper must do just what the stripper in place does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mismatch.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "testkit/reference.h"
#include "translate/strip/stripper.h"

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

  // The copying stripper, from a buffer with markers after the line that it
  // may read but must not take in, must fail or give exactly as strip_line.
  std::string source = input + "@X@X@X@X@X@X@X@X";
  std::vector<char> copy(input.size() + morvalin::copy_slack);
  morvalin::StringSpace copy_strings(input.size() + spare);
  copy_strings.charge(input.size());
  bool copy_failed = false;
  std::size_t copy_kept = 0;
  try {
    copy_kept = morvalin::strip_copy(copy_strings, source.data(), input.size(),
                                     source.data() + source.size(), copy.data());
  } catch (const morvalin::Failure& failure) {
    copy_failed = failure.number() == morvalin::fail::out_of_string_space;
    if (!copy_failed) {
      mismatch("the copying stripper failed other than running out of string space");
    }
  }
  const auto same_copy = [&](bool failed, const std::string& line, std::size_t used) {
    if (copy_failed != failed || copy_strings.used() != used ||
        (!failed && std::string(copy.data(), copy_kept) != line)) {
      mismatch("the copying stripper differs from the stripper in place");
    }
  };

  morvalin::StringSpace strings(input.size() + spare);
  std::string line = input;
  strings.charge(line.size());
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
    same_copy(true, line, strings.used());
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
  same_copy(false, line, strings.used());
  return 0;
}
