// The passes fuzz target's checked-in corpus, each input run once through
// the target's own checks, in every build: the fuzz targets themselves are
// built with clang's libFuzzer for this machine only, and the corpus holds
// the inputs that reach each kernel (byte 0, passes_kernel.h) and each
// fault.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "passes_kernel.h"
#include "translate/fast/kernels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace morvalin {
namespace {

namespace fs = std::filesystem;

// A mismatch ends the test program with the target's report on standard
// error, as it ends a fuzz run.
TEST(PassesCorpus, EveryInputEndsAsLineByLineDoes) {
  std::size_t inputs = 0;
  std::set<scan::Kernel> asked;
  for (const auto& entry : fs::directory_iterator(MORVALIN_PASSES_CORPUS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        0);
    ++inputs;
    if (!bytes.empty()) {
      asked.insert(fuzzing::passes_kernel(static_cast<std::uint8_t>(bytes[0])));
    }
  }
  EXPECT_GT(inputs, 0U) << "no input in " << MORVALIN_PASSES_CORPUS;
  // Some input asks for each kernel: the replay runs every kernel this
  // processor runs.
  for (const scan::Kernel kernel : testing::every_kernel) {
    EXPECT_TRUE(asked.contains(kernel))
        << "no input asks for the " << testing::kernel_name(kernel) << " kernel";
  }
}

}  // namespace
}  // namespace morvalin
