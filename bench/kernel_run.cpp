// Runs the translation pass over one file of the current folder with the scan
// kernel named on the command line, on the host's files as the program reads
// and writes them, so that each kernel can be timed end to end:
//
//   kernel_run KERNEL INPUT OUTPUT
//
// KERNEL is portable, sse2, avx2, avx512 or neon; INPUT and OUTPUT are DOS names
// (LARGE.TXT, LARGE.NEW). The banner and the overwrite guard, which cost the
// same whatever the kernel, are left out. Exit status: 0 after the pass, 1
// when it fails, 2 for a wrong command line or a kernel this processor does
// not run.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/caching_files.h"
#include "platform/host.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "translate/fast/scan_kernels.h"
#include "translate/translation_pass.h"

namespace {

using morvalin::scan::Kernel;

constexpr std::array<std::pair<std::string_view, Kernel>, 5> kernels = {{
    {"portable", Kernel::portable},
    {"sse2", Kernel::sse2},
    {"avx2", Kernel::avx2},
    {"avx512", Kernel::avx512},
    {"neon", Kernel::neon},
}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: kernel_run portable|sse2|avx2|avx512|neon INPUT OUTPUT\n", stderr);
    return 2;
  }
  const std::string_view name = argv[1];
  const auto* const named = std::find_if(
      kernels.begin(), kernels.end(), [name](const auto& kernel) { return kernel.first == name; });
  if (named == kernels.end() || !morvalin::scan::can_run(named->second)) {
    std::fprintf(stderr, "kernel_run: %s: no such kernel, or this processor does not run it\n",
                 argv[1]);
    return 2;
  }

  morvalin::Host& host = morvalin::open_host(1, argv);
  morvalin::CachingFiles files(host.files());
  morvalin::StringSpace strings;
  morvalin::Channels channels(files, strings);
  morvalin::Console console(host.console());
  morvalin::PassOptions options;
  options.settings.kernel = named->second;
  try {
    morvalin::run_translation_pass(channels, strings, console,
                                   morvalin::PassNames{argv[2], argv[3]}, options);
  } catch (const morvalin::Failure& failure) {
    std::fprintf(stderr, "kernel_run: failure %u\n", static_cast<unsigned>(failure.number()));
    return 1;
  }
  return 0;
}
