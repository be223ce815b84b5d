// Fuzzes the whole-buffer pass against the line-by-line pass: both translate
// the same input on the in-memory platform, and must end the same way. The
// input is laid out as:
//   byte 0: bits 0-2, the scan kernel (passes_kernel.h: plain C++, SSE2,
//           AVX2, AVX-512, NEON; plain C++ where the processor does not
//           run it, said once at the start); bits 3-7, how many times the
//           input is repeated (1 to 32);
//   bytes 1-2: the size of the blocks read (1 to 4,096; at least 512 for
//           inputs longer than 8 KiB);
//   byte 3: what fails (none; reads from a place in the file on; the disk
//           after some bytes; writes from a place in the output on; a tight
//           string space; one of the other file calls);
//   bytes 4-5: where it fails, or the string space's size;
//   byte 6: how it fails (an error outcome), and which call;
//   then the bytes of the input file.
// Where the rules make both passes leave the same bytes (everything but a
// failed write), the endings must be equal; after a failed write the pass in
// large blocks must fail the same way and leave a prefix of what the other
// leaves, and after any failed write-out its current line may be another.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mismatch.h"
#include "passes_kernel.h"
#include "platform/memory_platform.h"
#include "translate/fast/kernels.h"
#include "translate/fast/pass_runs.h"

namespace {

using morvalin::Outcome;
using morvalin::testing::MemoryPlatform;
using morvalin::testing::PassEnding;
using morvalin::testing::PassSetup;

[[noreturn]] void mismatch(const char* what) {
  morvalin::fuzzing::mismatch("passes", what);
}

constexpr std::array<Outcome, 8> outcomes = {
    Outcome::access_denied,   Outcome::sharing_violation, Outcome::write_protected,
    Outcome::drive_not_ready, Outcome::unknown_media,     Outcome::write_fault,
    Outcome::general_failure, Outcome::file_not_found,
};

constexpr std::array<const char*, 5> other_calls = {"open", "create", "close", "truncate",
                                                    "is_character_device"};

enum class Fault : std::uint8_t { none, reads, disk, writes, string_space, other_call, count };

}  // namespace

// Says which kernels run as plain C++ here, once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  for (const morvalin::scan::Kernel kernel : morvalin::testing::every_kernel) {
    if (const std::string why = morvalin::testing::not_run_because(kernel); !why.empty()) {
      std::fprintf(stderr, "passes: the %s kernel runs as plain C++: %s\n",
                   morvalin::testing::kernel_name(kernel).c_str(), why.c_str());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) {
    return 0;
  }
  const morvalin::scan::Kernel kernel = morvalin::fuzzing::passes_kernel(data[0]);
  const std::size_t repeat = 1 + (data[0] >> 3);
  const std::size_t where = data[4] | (static_cast<std::size_t>(data[5]) << 8);
  const auto fault = static_cast<Fault>(data[3] % static_cast<unsigned>(Fault::count));
  const Outcome outcome = outcomes[data[6] % outcomes.size()];
  const std::size_t occurrence = 1 + (data[6] >> 3) % 3;
  const char* const other_call = other_calls[(data[6] >> 5) % other_calls.size()];
  std::string input;
  for (std::size_t i = 0; i < repeat; ++i) {
    input.append(reinterpret_cast<const char*>(data) + 7, size - 7);
  }

  PassSetup setup;
  setup.options.settings.kernel =
      morvalin::scan::can_run(kernel) ? kernel : morvalin::scan::Kernel::portable;
  std::size_t block = 1 + ((data[1] | (static_cast<std::size_t>(data[2]) << 8)) % 4096);
  if (input.size() > 8192 && block < 512) {
    block = 512;  // short blocks read long lines again and again
  }
  setup.options.settings.read_size = block;
  switch (fault) {
    case Fault::reads:
      setup.inject = [=](MemoryPlatform& p) { p.fail_reads_from(where, outcome); };
      break;
    case Fault::disk:
      setup.inject = [=](MemoryPlatform& p) { p.fill_disk_after(where); };
      break;
    case Fault::writes:
      setup.inject = [=](MemoryPlatform& p) { p.fail_writes_from(where, outcome); };
      break;
    case Fault::string_space:
      setup.capacity = 100 + where * 2;
      break;
    case Fault::other_call:
      setup.inject = [=](MemoryPlatform& p) { p.fail_op(other_call, occurrence, outcome); };
      break;
    default:
      break;
  }

  const PassEnding by_lines = morvalin::testing::run_by_lines(input, setup);
  PassEnding whole = morvalin::testing::run_pass(input, setup);
  if (fault == Fault::writes) {
    if (!by_lines.output.starts_with(whole.output)) {
      mismatch("after a failed write the output is not a prefix of the other pass's");
    }
    whole.output = by_lines.output;
  }
  // The cut before the first write-out is a part of writing out too.
  const bool write_fails = fault == Fault::writes || fault == Fault::disk ||
                           (fault == Fault::other_call && std::string(other_call) == "truncate");
  if (write_fails) {
    whole = morvalin::testing::after_failed_write(whole);
    if (whole != morvalin::testing::after_failed_write(by_lines)) {
      mismatch("the passes end differently after a write fails");
    }
    return 0;
  }
  if (whole != by_lines) {
    mismatch("the passes end differently");
  }
  return 0;
}
