#pragma once

// Runs of the translation pass on the in-memory platform, with the lines
// taken out of large blocks where it can or each one read, stripped and
// written in turn, and what a run leaves behind, to compare the two.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/memory_platform.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "translate/translation_pass.h"

namespace morvalin::testing {

struct PassSetup {
  std::size_t capacity = StringSpace::host_capacity;  // of the string space
  std::function<void(MemoryPlatform&)> inject = [](MemoryPlatform&) {};
  PassOptions options;
};

// What a run leaves: its failure (1000 more when the closing afterwards,
// as at the end of a run, fails too), the output file, the console, the
// string space in use, and every platform call but the reads and writes,
// whose sizes are the pass's own.
struct PassEnding {
  std::optional<std::uint16_t> failure;
  std::string output;
  std::string console;
  std::size_t used = 0;
  std::vector<std::tuple<std::string, std::size_t, Outcome, std::size_t>> other_calls;
  bool operator==(const PassEnding&) const = default;
};

inline void PrintTo(const PassEnding& ending, std::ostream* out) {
  *out << "failure " << (ending.failure ? std::to_string(*ending.failure) : "none") << ", "
       << ending.output.size() << " bytes out, " << ending.used << " string space in use, "
       << ending.other_calls.size() << " other calls";
}

inline PassEnding run_pass(const std::string& input, const PassSetup& setup) {
  MemoryPlatform platform;
  platform.set_current_directory('C', "WORK");
  platform.add_file("C:\\WORK\\IN.TXT", input);
  setup.inject(platform);
  StringSpace strings(setup.capacity);
  Channels channels(platform, strings);
  Console console(platform);
  PassEnding ending;
  try {
    run_translation_pass(channels, strings, console, PassNames{"IN.TXT", "IN.NEW"}, setup.options);
  } catch (const Failure& raised) {
    ending.failure = raised.number();
  }
  ending.used = strings.used();
  try {
    channels.close_all();
  } catch (const Failure&) {
    ending.failure = static_cast<std::uint16_t>(ending.failure.value_or(0) + 1000);
  }
  ending.output = platform.file("C:\\WORK\\IN.NEW").value_or("<none>");
  ending.console = platform.stdout_bytes();
  for (const auto& call : platform.calls()) {
    if (call.op != "read" && call.op != "write" && call.op != "write_stdout") {
      ending.other_calls.emplace_back(call.op, call.size, call.outcome, call.count);
    }
  }
  return ending;
}

// What is left of an ending for a run whose failure came from a write-out
// (its cut or its write). The pass writes several blocks at once, after the
// lines that follow the block that failed: it fails with the same number,
// but its current line, which the string space holds, is the last one it
// took. Nothing uses the string space after the failure.
inline PassEnding after_failed_write(PassEnding ending) {
  ending.used = 0;
  return ending;
}

// The same run one line at a time.
inline PassEnding run_by_lines(const std::string& input, PassSetup setup) {
  setup.options.whole_buffers = false;
  return run_pass(input, setup);
}

}  // namespace morvalin::testing
