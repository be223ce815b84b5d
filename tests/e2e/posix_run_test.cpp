// The built program on a POSIX host, run in scratch directories with
// standard output redirected: limits on the file size, another user, and the
// output's name taken by a symbolic link while the program is held after
// its create.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "console_bytes.h"
#include "e2e/program.h"
#include "testkit/create_stop.h"

namespace morvalin::e2e {
namespace {

using Files = std::map<std::string, std::string>;

const std::string success = expected::banner + expected::success;
const std::string catch_all = expected::banner + expected::catch_all;

TEST(Program, FullDiskKeepsExactlyTheBytesTheLimitLetThrough) {
  ScratchDir dir;
  std::string input;
  for (int i = 0; i < 200; ++i) {
    input += "@X0" + std::to_string(i % 10) + "line " + std::to_string(i) + "\r\n";
  }
  std::string output;
  for (int i = 0; i < 200; ++i) {
    output += "line " + std::to_string(i) + "\r\n";
  }
  dir.write("BIG.TXT", input);
  const RunResult run = run_program(dir.path(), {"BIG.TXT"}, {.file_size_limit = 1000});
  EXPECT_EQ(run.console, catch_all);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.files(), (Files{{"BIG.TXT", input}, {"BIG.NEW", output.substr(0, 1000)}}));
}

// The output goes to the disk in large blocks: a limit met anywhere, inside
// the first block or later ones, still leaves exactly the bytes it let
// through, and the run still fails.
TEST(Program, FileSizeLimitInALargeOutputKeepsAPrefix) {
  std::string input;
  std::string output;
  for (int i = 0; i < 12000; ++i) {
    const std::string text = "line " + std::to_string(i) + std::string(i % 50, '-');
    input += "@X0A" + text + "@X07\r\n";
    output += text + "\r\n";
  }
  ASSERT_GT(output.size(), 400000U);
  for (const long limit : {100000L, 131072L, 262145L, 400000L}) {
    SCOPED_TRACE(limit);
    ScratchDir dir;
    dir.write("BIG.TXT", input);
    const RunResult run = run_program(dir.path(), {"BIG.TXT"}, {.file_size_limit = limit});
    EXPECT_EQ(run.console, catch_all);
    EXPECT_EQ(run.status, 1);
    const std::string kept = output.substr(0, static_cast<std::size_t>(limit));
    EXPECT_EQ(dir.files(), (Files{{"BIG.TXT", input}, {"BIG.NEW", kept}}));
  }
}

TEST(Program, UnreadableExistingOutputIsLeftUntouched) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the program as another user";
  }
  ScratchDir dir;
  dir.write("BULLETIN.TXT", "@X0Fnew\r\n", 0644);
  dir.write("BULLETIN.NEW", "precious", 0200);
  ::chmod(dir.path().c_str(), 0777);
  const RunResult run = run_program(dir.path(), {"BULLETIN.TXT"}, {.as_nobody = true});
  EXPECT_EQ(run.console, catch_all);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.files(), (Files{{"BULLETIN.TXT", "@X0Fnew\r\n"}, {"BULLETIN.NEW", "precious"}}));
}

// The program is held right after it has created its output, and a symbolic
// link to a file elsewhere then takes the output's name; the file the run
// created keeps a second name, KEPT. The run must never write through the
// link: the file elsewhere keeps its bytes and its mode, the link stays as
// it is, and what the run wrote went into the file it created: the whole
// output after a success, nothing after the catch-all message.
TEST(Program, OutputSwappedForALinkAfterItsCreationIsNotWrittenThrough) {
  ScratchDir dir;
  ScratchDir elsewhere;
  elsewhere.write("precious.txt", "precious bytes", 0640);
  const std::string target = elsewhere.path() + "/precious.txt";
  dir.write("IN.TXT", "@X0Fhello\r\nworld\r\n");
  const std::string output = dir.path() + "/IN.NEW";
  const std::string kept = dir.path() + "/KEPT";
  bool swapped = false;
  const RunOptions::CreateStop swap{"IN.NEW", [&] {
                                      const std::string link = dir.path() + "/swap.tmp";
                                      swapped = ::link(output.c_str(), kept.c_str()) == 0 &&
                                                ::symlink(target.c_str(), link.c_str()) == 0 &&
                                                ::rename(link.c_str(), output.c_str()) == 0;
                                    }};
  const RunResult run = run_program(dir.path(), {"IN.TXT"}, {.stop_after_create = swap});
  if (run.status == testkit::untraceable_status) {
    GTEST_SKIP() << "the host does not let the test trace the program";
  }
  ASSERT_TRUE(swapped) << "the program was not held after it created IN.NEW";
  EXPECT_EQ(elsewhere.files(), (Files{{"precious.txt", "precious bytes"}}));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  std::string link_target(4096, '\0');
  const ssize_t length = ::readlink(output.c_str(), link_target.data(), link_target.size());
  link_target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  EXPECT_EQ(link_target, target);
  const std::string written = dir.files()["KEPT"];
  if (run.status == 0) {
    EXPECT_EQ(run.console, success);
    EXPECT_EQ(written, "hello\r\nworld\r\n");
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, catch_all);
    EXPECT_EQ(written, "");
  }
}

}  // namespace
}  // namespace morvalin::e2e
