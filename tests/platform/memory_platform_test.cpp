/*
 * Checks the in-memory platform itself, by calling its file services directly. Each test builds a
 * platform of its own, so no files, handles or call numbers carry over. Files and faults are set
 * up first, then the calls are made and their outcomes compared, with the call log or the stored
 * bytes read back where the outcome alone would not tell enough.
 */
#include "platform/memory_platform.h"

#include <gtest/gtest.h>

namespace morvalin::testing {
namespace {

TEST(MemoryPlatform, FailsTheNthCallWithTheChosenOutcome) {
  MemoryPlatform platform;
  platform.set_current_directory('C', "WORK");
  platform.add_file("C:\\WORK\\A.TXT", "abc");
  // The open is call 1 and the first read call 2; the set-up before them is not counted.
  platform.fail_call(2, Outcome::drive_not_ready);
  Handle h = -1;
  ASSERT_EQ(platform.open("C:\\WORK\\A.TXT", OpenAccess::read, h), Outcome::ok);
  char buf[8];
  // Starts at 99 so that the 0 expected below must have been written by the failed read.
  std::size_t got = 99;
  EXPECT_EQ(platform.read(h, buf, sizeof buf, got), Outcome::drive_not_ready);
  EXPECT_EQ(got, 0U);
  // The failed read took nothing, so this one still begins at the first byte.
  EXPECT_EQ(platform.read(h, buf, sizeof buf, got), Outcome::ok);
  EXPECT_EQ(std::string(buf, got), "abc");
  ASSERT_EQ(platform.calls_of("read").size(), 2U);
  EXPECT_EQ(platform.calls_of("read")[0].outcome, Outcome::drive_not_ready);
  EXPECT_EQ(platform.calls_of("read")[1].count, 3U);
}

TEST(MemoryPlatform, DiskFillsAfterTheGivenNumberOfBytes) {
  MemoryPlatform platform;
  platform.fill_disk_after(5);
  Handle h = -1;
  ASSERT_EQ(platform.create("C:\\OUT.NEW", CreateMode::new_only, h), Outcome::ok);
  std::size_t written = 0;
  // A full disk shows as a short count, not as a failure: 8 bytes asked for, 5 taken, outcome ok.
  EXPECT_EQ(platform.write(h, "abcdefgh", 8, written), Outcome::ok);
  EXPECT_EQ(written, 5U);
  EXPECT_EQ(platform.file("c:/out.new"), "abcde");
  Handle again = -1;
  EXPECT_EQ(platform.create("C:\\OUT.NEW", CreateMode::new_only, again), Outcome::file_exists);
}

TEST(MemoryPlatform, ReportsDosOutcomesForMissingPathsAndDirectories) {
  MemoryPlatform platform;
  platform.add_directory("C:\\WORK\\SUB");
  platform.add_file("C:\\WORK\\RO.TXT", "x", /*read_only=*/true);
  Handle h = -1;
  EXPECT_EQ(platform.open("C:\\NONE\\A", OpenAccess::read, h), Outcome::path_not_found);
  EXPECT_EQ(platform.open("C:\\WORK\\A", OpenAccess::read, h), Outcome::file_not_found);
  EXPECT_EQ(platform.open("C:\\WORK\\SUB", OpenAccess::read, h), Outcome::access_denied);
  EXPECT_EQ(platform.open("C:\\WORK\\RO.TXT", OpenAccess::write, h), Outcome::access_denied);
  // The trailing dot is dropped when the name is normalised, so this finds RO.TXT, and read-only
  // does not hinder reading.
  EXPECT_EQ(platform.open("C:\\WORK\\RO.TXT.", OpenAccess::read, h), Outcome::ok);
  std::string dir;
  EXPECT_EQ(platform.current_directory('D', dir), Outcome::invalid_drive);
}

}  // namespace
}  // namespace morvalin::testing
