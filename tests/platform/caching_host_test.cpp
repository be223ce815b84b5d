// The cache on the POSIX host: failures injected under the cache by putting
// another file behind the handle.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/caching_files.h"
#include "platform/posix/host_platform.h"
#include "platform/sample_bytes.h"

namespace morvalin::testing {
namespace {

constexpr std::size_t small_cache = 1024;

class CachingHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morvalin-cache-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  [[nodiscard]] std::string dos(const std::string& name) const {
    std::string path = "C:" + root_ + "/" + name;
    for (char& c : path) {
      c = c == '/' ? '\\' : c;
    }
    return path;
  }
  [[nodiscard]] std::string contents(const std::string& name) const {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::string root_;
  const char* const program_[1] = {"morvalin"};
  posix::HostPlatform host_{1, program_};
};

TEST_F(CachingHostTest, AWriteBehindThatFailsDropsItsBlockForGood) {
  const std::string bytes = sample_bytes(8 * 512);
  std::ofstream(root_ + "/OUT.DAT").close();
  CachingFiles cache(host_.files(), small_cache);
  Handle handle = -1;
  ASSERT_EQ(cache.open(dos("OUT.DAT"), OpenAccess::write, handle), Outcome::ok);
  std::size_t written = 0;
  for (std::size_t at = 0; at < 3 * 512; at += 512) {
    ASSERT_EQ(cache.write(handle, bytes.data() + at, 512, written), Outcome::ok);
  }
  // Bytes 1024 to 2047 are held when the handle stops taking writes; the
  // write that finds the block full and writes it behind fails.
  const int saved = dup(handle);
  const int read_only = ::open((root_ + "/OUT.DAT").c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  ASSERT_EQ(dup2(read_only, handle), handle);
  EXPECT_EQ(cache.write(handle, bytes.data() + 1536, 512, written), Outcome::ok);
  EXPECT_NE(cache.write(handle, bytes.data() + 2048, 512, written), Outcome::ok);
  EXPECT_EQ(written, 0U);
  // With the file writable again, nothing held is written later.
  ASSERT_EQ(dup2(saved, handle), handle);
  EXPECT_NE(cache.write(handle, bytes.data() + 2560, 512, written), Outcome::ok);
  EXPECT_EQ(cache.close(handle), Outcome::ok);
  ::close(saved);
  ::close(read_only);
  EXPECT_EQ(contents("OUT.DAT"), bytes.substr(0, 1024));
}

TEST_F(CachingHostTest, AReadAheadThatFailsIsReportedByTheRead) {
  const std::string bytes = sample_bytes(3 * small_cache);
  std::ofstream(root_ + "/IN.DAT") << bytes;
  CachingFiles cache(host_.files(), small_cache);
  Handle handle = -1;
  ASSERT_EQ(cache.open(dos("IN.DAT"), OpenAccess::read, handle), Outcome::ok);
  char buffer[512];
  std::size_t count = 0;
  ASSERT_EQ(cache.read(handle, buffer, 512, count), Outcome::ok);
  ASSERT_EQ(cache.read(handle, buffer, 512, count), Outcome::ok);
  const int saved = dup(handle);
  const int write_only = ::open((root_ + "/IN.DAT").c_str(), O_WRONLY);
  ASSERT_GE(write_only, 0);
  ASSERT_EQ(dup2(write_only, handle), handle);
  EXPECT_NE(cache.read(handle, buffer, 512, count), Outcome::ok);
  EXPECT_EQ(count, 0U);
  // The failed read took nothing: the next one goes on where it stopped.
  ASSERT_EQ(dup2(saved, handle), handle);
  ASSERT_EQ(cache.read(handle, buffer, 512, count), Outcome::ok);
  EXPECT_EQ(std::string(buffer, count), bytes.substr(small_cache, 512));
  EXPECT_EQ(cache.close(handle), Outcome::ok);
  ::close(saved);
  ::close(write_only);
}

}  // namespace
}  // namespace morvalin::testing
