// Fuzzes the whole run on the in-memory platform. The input is laid out as:
//   byte 0: bit 0, an output file exists already; bit 1, standard input is
//           the console (standard output stays redirected, so that any
//           command tail can be checked byte for byte; the fault sweep
//           covers runs with both streams at the console); bit 2, one
//           platform call fails;
//   byte 1: the number of the call that fails (1 to 64);
//   byte 2: how it fails (each error outcome, or a short write);
//   byte 3: the length of the command line; then the command line; then the
//           bytes of the input file.
// The input file is put where the command tail names it. Every run is held to
// the invariants of the end of run: the banner and one ending, its exit
// status, nothing left open, old files unchanged, and at most the output
// added, a prefix of what the rules make of the input, and all of it after
// the success message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/memory_platform.h"
#include "reliability/run_check.h"
#include "runtime/failure.h"
#include "testkit/reference.h"
#include "textio/names.h"

namespace {

using morvalin::Outcome;
using morvalin::testing::MemoryPlatform;

// The command tail: blanks skipped at its start, ended by the first NUL or
// CR, letters a to z raised.
std::string command_tail(const std::string& command_line) {
  std::string tail;
  std::size_t i = 0;
  while (i < command_line.size() && command_line[i] == ' ') {
    ++i;
  }
  for (; i < command_line.size() && command_line[i] != '\0' && command_line[i] != '\r'; ++i) {
    const char c = command_line[i];
    tail += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return tail;
}

void set_up(MemoryPlatform& platform) {
  platform.set_current_directory('C', "WORK");
  platform.add_directory("C:\\WORK\\SUB");
}

// Where a name leads on a platform set up like the run's: a file path as the
// platform keeps it, or none for a refused name or a device.
std::optional<std::string> file_path_of(const std::string& name) {
  MemoryPlatform scratch;
  set_up(scratch);
  try {
    const morvalin::ShapedName shaped = morvalin::shape_name(scratch, name);
    if (shaped.device) {
      return std::nullopt;
    }
    return MemoryPlatform::normalise(shaped.text);
  } catch (const morvalin::Failure&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size < 4U + data[3]) {
    return 0;
  }
  const bool output_exists = (data[0] & 1) != 0;
  const bool keyboard = (data[0] & 2) != 0;
  const bool inject = (data[0] & 4) != 0;
  const std::size_t call = data[1] % 64 + 1U;
  const std::size_t how = data[2] % 19;
  const std::string command_line(reinterpret_cast<const char*>(data) + 4, data[3]);
  const std::string input(reinterpret_cast<const char*>(data) + 4 + data[3], size - 4 - data[3]);

  MemoryPlatform platform;
  set_up(platform);
  platform.set_console(keyboard, false);
  platform.set_command_line(command_line);

  const std::string tail = command_tail(command_line);
  const std::string base = tail.substr(0, tail.find('.'));
  morvalin::reliability::RunSetup setup;
  setup.base = base;
  setup.console = false;
  setup.output_path = file_path_of(base + ".NEW");
  bool translatable = false;
  if (const auto input_path = file_path_of(tail);
      input_path && !platform.directory_exists(*input_path)) {
    platform.add_file(*input_path, input);
    const auto expected = morvalin::reference::read_lines(input, false, true);
    std::string output;
    for (const auto& line : expected.lines) {
      output += morvalin::reference::strip(line) + "\r\n";
    }
    setup.full_output = output;
    translatable = !expected.failure;
  }
  if (output_exists && setup.output_path && !platform.directory_exists(*setup.output_path) &&
      !platform.file(*setup.output_path)) {
    platform.add_file(*setup.output_path, "an earlier run's output\r\n");
  }
  if (inject) {
    // Outcomes 1 to 17 are the error outcomes; 17 and 18 stand for short writes.
    if (how < 17) {
      platform.fail_call(call, static_cast<Outcome>(how + 1));
    } else {
      platform.short_write_at_call(call, how == 17 ? 0 : 1);
    }
    setup.injected.push_back(call);
  }
  setup.files_before = platform.files();

  morvalin::Driver driver(platform);
  const int status = driver.run();
  const auto verdict = morvalin::reliability::check_run(platform, driver, status, setup);
  if (tail.empty()) {
    // No file name: the usage text, and nothing else happens.
    if (platform.stdout_bytes() != morvalin::reliability::banner + morvalin::expected::usage ||
        status != morvalin::exit_status::usage || platform.files() != setup.files_before) {
      std::fprintf(stderr, "run: the empty command tail did not get the usage text\n");
      std::abort();
    }
    return 0;
  }
  if (!verdict.broken.empty() ||
      (verdict.ending == morvalin::reliability::Ending::success && !translatable)) {
    for (const auto& what : verdict.broken) {
      std::fprintf(stderr, "run: %s\n", what.c_str());
    }
    if (verdict.broken.empty()) {
      std::fprintf(stderr, "run: success although the input cannot be translated\n");
    }
    std::fprintf(stderr, "console: %s\n", platform.stdout_bytes().c_str());
    std::abort();
  }
  return 0;
}
