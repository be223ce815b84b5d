// Micro-benchmarks of the hot path: the stripper on its own, the reader on
// its own, and the whole translation pass, on generated inputs held in
// memory, with the platform reduced to a memory copy.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench_platform.h"
#include "inputs.h"
#include "platform/quiet_console.h"
#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "translate/fast/scan_kernels.h"
#include "translate/strip/stripper.h"
#include "translate/translation_pass.h"

namespace morvalin::bench {
namespace {

constexpr std::size_t input_size = std::size_t{8} << 20;

// The lines of an input, without their line ends.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    lines.emplace_back(bytes, start, end - start);
    start = end + 2;
  }
  return lines;
}

const std::string& input_of(const char* kind) {
  static std::string display = make_input(display_line, input_size, 1);
  static std::string joined = make_input(joined_line, input_size, 2);
  static std::string codes = make_input(codes_line, input_size, 3);
  const std::string_view name = kind;
  return name == "display" ? display : name == "joined" ? joined : codes;
}

// Each line is copied into the current line and stripped there, as the
// translation pass does with the line it has just read.
void strip(benchmark::State& state, const char* kind) {
  const std::vector<std::string> lines = lines_of(input_of(kind));
  std::size_t bytes = 0;
  for (const std::string& line : lines) {
    bytes += line.size();
  }
  StringSpace strings;
  std::string current;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      current.assign(line);
      strings.charge(current.size());
      strip_line(strings, current);
      strings.refund(current.size());
      benchmark::DoNotOptimize(current.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The copying alone, to set against the above.
void copy(benchmark::State& state, const char* kind) {
  const std::vector<std::string> lines = lines_of(input_of(kind));
  std::size_t bytes = 0;
  for (const std::string& line : lines) {
    bytes += line.size();
  }
  std::string current;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      current.assign(line);
      benchmark::DoNotOptimize(current.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The platform with one input in memory, and the channels on it.
struct OnInput {
  explicit OnInput(const char* kind) { platform.set_input(input_of(kind)); }
  BenchPlatform platform;
  QuietConsole quiet;
  StringSpace strings;
  Channels channels{platform, strings};
};

void read(benchmark::State& state, const char* kind) {
  OnInput on(kind);
  std::string line;
  for (auto _ : state) {
    on.channels.open_for_reading("IN.TXT", 1);
    while (!on.channels.at_end(1)) {
      on.channels.read_line(1, line);
      benchmark::DoNotOptimize(line.data());
    }
    on.channels.close({1});
  }
  on.strings.refund(line.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_size));
}

void pass(benchmark::State& state, const char* kind) {
  OnInput on(kind);
  Console console(on.quiet);
  for (auto _ : state) {
    run_translation_pass(on.channels, on.strings, console, PassNames{"IN.TXT", "IN.NEW"});
  }
  benchmark::DoNotOptimize(on.platform.written());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_size));
}

// The pass with one scan kernel rather than the one it picks.
void pass_with(benchmark::State& state, const char* kind, scan::Kernel kernel) {
  if (!scan::can_run(kernel)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  OnInput on(kind);
  Console console(on.quiet);
  PassOptions options;
  options.settings.kernel = kernel;
  for (auto _ : state) {
    run_translation_pass(on.channels, on.strings, console, PassNames{"IN.TXT", "IN.NEW"}, options);
  }
  benchmark::DoNotOptimize(on.platform.written());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_size));
}

BENCHMARK_CAPTURE(copy, display, "display");
BENCHMARK_CAPTURE(strip, display, "display");
BENCHMARK_CAPTURE(strip, joined, "joined");
BENCHMARK_CAPTURE(strip, codes, "codes");
BENCHMARK_CAPTURE(read, display, "display");
BENCHMARK_CAPTURE(read, joined, "joined");
BENCHMARK_CAPTURE(pass, display, "display");
BENCHMARK_CAPTURE(pass, joined, "joined");
BENCHMARK_CAPTURE(pass, codes, "codes");
BENCHMARK_CAPTURE(pass_with, display_portable, "display", scan::Kernel::portable);
BENCHMARK_CAPTURE(pass_with, display_sse2, "display", scan::Kernel::sse2);
BENCHMARK_CAPTURE(pass_with, display_avx2, "display", scan::Kernel::avx2);
BENCHMARK_CAPTURE(pass_with, display_avx512, "display", scan::Kernel::avx512);
BENCHMARK_CAPTURE(pass_with, codes_avx2, "codes", scan::Kernel::avx2);
BENCHMARK_CAPTURE(pass_with, codes_avx512, "codes", scan::Kernel::avx512);

}  // namespace
}  // namespace morvalin::bench
