#include "platform/caching_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/memory_platform.h"
#include "platform/sample_bytes.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "translate/translation_pass.h"

namespace morvalin::testing {
namespace {

constexpr std::size_t small_cache = 1024;

std::vector<std::size_t> sizes_of(const std::vector<MemoryPlatform::Call>& calls) {
  std::vector<std::size_t> sizes;
  for (const auto& call : calls) {
    sizes.push_back(call.size);
  }
  return sizes;
}

class CachingFilesTest : public ::testing::Test {
 protected:
  CachingFilesTest() { memory.set_current_directory('C', "WORK"); }

  // Everything a handle delivers, read in pieces of 512 as the reader reads.
  std::string read_all(Handle handle) {
    std::string bytes;
    char buffer[512];
    std::size_t count = 0;
    while (cache.read(handle, buffer, sizeof buffer, count) == Outcome::ok && count > 0) {
      bytes.append(buffer, count);
    }
    return bytes;
  }

  // Writes in pieces of 512; the outcome and count of each write, up to the
  // first one that takes less than it was given.
  std::vector<std::string> write_all(Handle handle, const std::string& bytes) {
    std::vector<std::string> said;
    for (std::size_t at = 0; at < bytes.size(); at += 512) {
      const std::size_t size = std::min<std::size_t>(512, bytes.size() - at);
      std::size_t written = 0;
      const Outcome outcome = cache.write(handle, bytes.data() + at, size, written);
      if (outcome != Outcome::ok || written < size) {
        said.push_back(std::string(outcome_name(outcome)) + " " + std::to_string(written));
        break;
      }
    }
    return said;
  }

  Handle open_output() {
    Handle handle = -1;
    EXPECT_EQ(memory.create("C:\\WORK\\OUT.DAT", CreateMode::replace, handle), Outcome::ok);
    memory.close(handle);
    EXPECT_EQ(cache.open("C:\\WORK\\OUT.DAT", OpenAccess::write, handle), Outcome::ok);
    return handle;
  }

  MemoryPlatform memory;
  CachingFiles cache{memory, small_cache};
};

TEST_F(CachingFilesTest, ReadsAheadInBlocks) {
  const std::string bytes = sample_bytes(3 * small_cache + 100);
  memory.add_file("C:\\WORK\\IN.DAT", bytes);
  Handle handle = -1;
  ASSERT_EQ(cache.open("C:\\WORK\\IN.DAT", OpenAccess::read, handle), Outcome::ok);
  EXPECT_EQ(read_all(handle), bytes);
  // Four blocks, the last one short, and one more that finds the end.
  EXPECT_EQ(sizes_of(memory.calls_of("read")), std::vector<std::size_t>(5, small_cache));
  EXPECT_EQ(cache.close(handle), Outcome::ok);
  EXPECT_EQ(memory.open_handles(), 0U);
}

TEST_F(CachingFilesTest, WritesBehindInBlocksAndAtTheClose) {
  const std::string bytes = sample_bytes(5 * 512 + 10);
  const Handle handle = open_output();
  EXPECT_TRUE(write_all(handle, bytes).empty());
  EXPECT_EQ(sizes_of(memory.calls_of("write")), (std::vector<std::size_t>{1024, 1024}));
  EXPECT_EQ(memory.file("C:\\WORK\\OUT.DAT"), bytes.substr(0, 2048));
  EXPECT_EQ(cache.close(handle), Outcome::ok);
  EXPECT_EQ(sizes_of(memory.calls_of("write")), (std::vector<std::size_t>{1024, 1024, 522}));
  EXPECT_EQ(memory.file("C:\\WORK\\OUT.DAT"), bytes);
}

TEST_F(CachingFilesTest, DevicesAndCreatedFilesGoStraightThrough) {
  memory.add_device("C:\\WORK\\AUX", "in");
  Handle device = -1;
  ASSERT_EQ(cache.open("C:\\WORK\\AUX", OpenAccess::write, device), Outcome::ok);
  std::size_t written = 0;
  EXPECT_EQ(cache.write(device, "x", 1, written), Outcome::ok);
  EXPECT_EQ(memory.device_output("C:\\WORK\\AUX"), "x");
  cache.close(device);

  Handle created = -1;
  ASSERT_EQ(cache.create("C:\\WORK\\NEW.DAT", CreateMode::replace, created), Outcome::ok);
  EXPECT_EQ(cache.write(created, "abc", 3, written), Outcome::ok);
  EXPECT_EQ(memory.file("C:\\WORK\\NEW.DAT"), "abc");
  cache.close(created);
}

TEST_F(CachingFilesTest, ACutDropsWhatIsHeldAndTheEndOfTheRunWritesTheRest) {
  std::optional<CachingFiles> files(std::in_place, memory, small_cache);
  Handle handle = -1;
  ASSERT_EQ(memory.create("C:\\WORK\\OUT.DAT", CreateMode::replace, handle), Outcome::ok);
  memory.close(handle);
  ASSERT_EQ(files->open("C:\\WORK\\OUT.DAT", OpenAccess::write, handle), Outcome::ok);
  std::size_t written = 0;
  EXPECT_EQ(files->write(handle, "old", 3, written), Outcome::ok);
  EXPECT_EQ(files->truncate(handle), Outcome::ok);
  EXPECT_EQ(files->write(handle, "new", 3, written), Outcome::ok);
  EXPECT_EQ(memory.file("C:\\WORK\\OUT.DAT"), "");
  // The layer goes when the run returns to main, after the end of the run.
  files.reset();
  EXPECT_EQ(memory.file("C:\\WORK\\OUT.DAT"), "new");
}

TEST_F(CachingFilesTest, AFailedReadAheadIsTheOutcomeOfTheReadThatNeedsIt) {
  memory.add_file("C:\\WORK\\IN.DAT", sample_bytes(2 * small_cache));
  Handle handle = -1;
  ASSERT_EQ(cache.open("C:\\WORK\\IN.DAT", OpenAccess::read, handle), Outcome::ok);
  memory.fail_op("read", 2, Outcome::drive_not_ready);
  char buffer[512];
  std::size_t count = 0;
  EXPECT_EQ(cache.read(handle, buffer, 512, count), Outcome::ok);
  EXPECT_EQ(cache.read(handle, buffer, 512, count), Outcome::ok);
  EXPECT_EQ(cache.read(handle, buffer, 512, count), Outcome::drive_not_ready);
  EXPECT_EQ(count, 0U);
  // Nothing was lost: the next read asks again.
  EXPECT_EQ(cache.read(handle, buffer, 512, count), Outcome::ok);
  EXPECT_EQ(std::string(buffer, count), sample_bytes(2 * small_cache).substr(small_cache, 512));
}

TEST_F(CachingFilesTest, AFailedWriteBehindIsReportedAndWhatWasHeldIsNeverWritten) {
  const std::string bytes = sample_bytes(6 * 512);
  const Handle handle = open_output();
  memory.fail_op("write", 2, Outcome::write_fault);
  EXPECT_EQ(write_all(handle, bytes), std::vector<std::string>{"write fault 0"});
  // The write of 1024 that failed was the one made when the sixth block came.
  ASSERT_EQ(memory.calls_of("write").size(), 2U);
  std::size_t written = 0;
  EXPECT_EQ(cache.write(handle, bytes.data(), 512, written), Outcome::write_fault);
  EXPECT_EQ(written, 0U);
  EXPECT_EQ(cache.close(handle), Outcome::ok);
  EXPECT_EQ(memory.calls_of("write").size(), 2U);
  EXPECT_EQ(memory.file("C:\\WORK\\OUT.DAT"), bytes.substr(0, 1024));
}

TEST_F(CachingFilesTest, AFullDiskEndsTheWritesAtWhatItTook) {
  const std::string bytes = sample_bytes(6 * 512);
  const Handle handle = open_output();
  memory.fill_disk_after(1500);
  EXPECT_EQ(write_all(handle, bytes), std::vector<std::string>{"ok 0"});
  EXPECT_EQ(cache.close(handle), Outcome::ok);
  EXPECT_EQ(memory.file("C:\\WORK\\OUT.DAT"), bytes.substr(0, 1500));

  // A write-behind at the close that falls short fails the close: the disk is full.
  MemoryPlatform other;
  other.set_current_directory('C', "WORK");
  other.add_file("C:\\WORK\\OUT.DAT", "");
  CachingFiles cached(other, small_cache);
  Handle out = -1;
  ASSERT_EQ(cached.open("C:\\WORK\\OUT.DAT", OpenAccess::write, out), Outcome::ok);
  other.fill_disk_after(100);
  std::size_t written = 0;
  EXPECT_EQ(cached.write(out, bytes.data(), 512, written), Outcome::ok);
  EXPECT_EQ(cached.close(out), Outcome::disk_full);
  EXPECT_EQ(other.open_handles(), 0U);
  EXPECT_EQ(other.file("C:\\WORK\\OUT.DAT"), bytes.substr(0, 100));
}

// The whole translation pass over the cache, with the disk filling up or a
// write failing at every place in turn: the pass fails, and the output holds
// a prefix of the full output, exactly as much as the disk took.
TEST_F(CachingFilesTest, ATranslationThatFailsLeavesAPrefixOfItsOutput) {
  std::string input;
  std::string output;
  for (int i = 0; i < 400; ++i) {
    const std::string text = "line " + std::to_string(i) + std::string(i % 37, '.');
    input += "@X1F" + text + "\r\n";
    output += text + "\r\n";
  }
  // The pass as the program runs it, and one line at a time: the caching
  // then sees only writes of 512 bytes.
  const auto translate = [&](const auto& inject, bool whole_buffers = true) {
    MemoryPlatform host;
    host.set_current_directory('C', "WORK");
    host.add_file("C:\\WORK\\IN.TXT", input);
    inject(host);
    CachingFiles files(host, small_cache);
    StringSpace strings;
    Channels channels(files, strings);
    Console console(host);
    std::optional<std::uint16_t> failure;
    try {
      run_translation_pass(channels, strings, console, PassNames{"IN.TXT", "IN.NEW"},
                           PassOptions{.whole_buffers = whole_buffers});
    } catch (const Failure& raised) {
      failure = raised.number();
    }
    channels.close_all();
    const auto writes = host.calls_of("write").size();
    return std::tuple{failure, host.file("C:\\WORK\\IN.NEW").value_or("<none>"), writes};
  };

  const auto [clean, clean_output, clean_writes] = translate([](MemoryPlatform&) {});
  EXPECT_FALSE(clean.has_value());
  EXPECT_EQ(clean_output, output);
  for (std::size_t room = 0; room < output.size(); room += 313) {
    SCOPED_TRACE("room " + std::to_string(room));
    for (const bool whole_buffers : {true, false}) {
      const auto [failure, written, _] =
          translate([&](MemoryPlatform& host) { host.fill_disk_after(room); }, whole_buffers);
      EXPECT_TRUE(failure.has_value());
      EXPECT_EQ(written, output.substr(0, room));
    }
  }
  const std::size_t writes = (output.size() + small_cache - 1) / small_cache;
  for (std::size_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    const auto [failure, written, _] = translate(
        [&](MemoryPlatform& host) { host.fail_op("write", k, Outcome::general_failure); }, false);
    EXPECT_TRUE(failure.has_value());
    EXPECT_EQ(written, output.substr(0, (k - 1) * small_cache));
  }
  // Writes larger than a block pass the cache by; what stands after any of
  // them fails is still a prefix.
  for (std::size_t k = 1; k <= clean_writes; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " in large blocks");
    const auto [failure, written, _] = translate(
        [&](MemoryPlatform& host) { host.fail_op("write", k, Outcome::general_failure); });
    EXPECT_TRUE(failure.has_value());
    EXPECT_TRUE(output.starts_with(written));
    EXPECT_LT(written.size(), output.size());
  }
}

}  // namespace
}  // namespace morvalin::testing
