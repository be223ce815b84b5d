// morvalin-batch when a file's output cannot be written whole (the
// file-size limit stops it short, as a full disk would): that file leaves
// no output, the files before and after it keep theirs, and the batch says
// so and ends with status 1. (POSIX hosts: the limit is theirs.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/program.h"

namespace morvalin::e2e {
namespace {

TEST(BatchFailure, AnOutputCutShortLeavesNothingAndTheOthersStay) {
  const Display small = display_lines("small", 20);
  const Display big = display_lines("big", 12000);
  constexpr long limit = 50000;
  ASSERT_GT(big.output.size(), 3U * limit);
  ASSERT_LT(small.output.size(), static_cast<std::size_t>(limit));
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    ScratchDir dir;
    Files expected;
    std::vector<std::string> args = {jobs};
    for (const char* name : {"A.PCB", "B.PCB", "BIG.PCB", "C.PCB", "D.PCB"}) {
      const std::string base = std::string(name).substr(0, std::string(name).find('.'));
      const Display& display = base == "BIG" ? big : small;
      dir.write("area/" + std::string(name), display.input);
      expected["area/" + std::string(name)] = display.input;
      if (base != "BIG") {
        expected["area/" + base + ".NEW"] = display.output;
      }
      args.push_back("area/" + std::string(name));
    }
    const RunResult run = run_batch(dir.path(), args, {.file_size_limit = limit});
    EXPECT_EQ(run.console,
              "area/BIG.PCB: out of space writing area/BIG.NEW\n5 files: 4 converted, 1 failed\n");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 1) << "ended by signal " << run.signal;
    EXPECT_TRUE(same_files(dir.files(), expected));
  }
}

}  // namespace
}  // namespace morvalin::e2e
