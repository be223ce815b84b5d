// The built program on a POSIX host, run in scratch directories with
// standard output redirected: limits on the file size, another user, a file
// mode creation mask, and the output's name taken over while the program is
// held after its create or after its writes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "e2e/program.h"
#include "testkit/console_bytes.h"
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

// The mode of a file, or -1 when there is none.
int mode_of(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// The program is held right after it has created its output, and a symbolic
// link to a file elsewhere then takes the output's name; the file the run
// created keeps a second name, KEPT. The run must never write through the
// link: the file elsewhere keeps its bytes and its mode, the link stays as
// it is, the whole output went into the file the run created, and the run
// ends with the catch-all message, its output no longer under its name.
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
    GTEST_SKIP() << why_untraced();
  }
  ASSERT_TRUE(swapped) << "the program was not held after it created IN.NEW";
  EXPECT_EQ(elsewhere.files(), (Files{{"precious.txt", "precious bytes"}}));
  EXPECT_EQ(mode_of(target), 0640);
  std::string link_target(4096, '\0');
  const ssize_t length = ::readlink(output.c_str(), link_target.data(), link_target.size());
  link_target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  EXPECT_EQ(link_target, target);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, catch_all);
  EXPECT_EQ(dir.files()["KEPT"], "hello\r\nworld\r\n");
}

// The output's name is taken over at a moment of the run the test holds the
// program at: another file renamed onto it, or the name removed. The file
// the run created keeps a second name, KEPT, given at that moment. The run
// goes on writing into the file it created, and only there, and then ends
// with the catch-all message: its output is not under its name. The other
// file keeps its bytes and its mode, and a removed name stays removed.
TEST(Program, OutputNameTakenOverDuringTheRunEndsItWithTheCatchAll) {
  std::string input;
  std::string output;
  for (int i = 0; i < 12000; ++i) {
    const std::string text = "line " + std::to_string(i) + " of the bulletin";
    input += "@X0F" + text + "\r\n";
    output += text + "\r\n";
  }
  // Larger than a block of the caching layer: some of it is written before
  // the end.
  ASSERT_GT(output.size(), 300000U);
  const std::string other = "precious data\n";
  enum class Moment { after_create, mid_writing, after_last_write };
  enum class Taking { rename_onto, remove };
  const struct {
    const char* what;
    Moment moment;
    Taking taking;
  } cases[] = {
      {"another file renamed onto it right after the create", Moment::after_create,
       Taking::rename_onto},
      {"another file renamed onto it in the middle of the writing", Moment::mid_writing,
       Taking::rename_onto},
      {"the name removed in the middle of the writing", Moment::mid_writing, Taking::remove},
      {"another file renamed onto it after the last write", Moment::after_last_write,
       Taking::rename_onto},
      {"the name removed after the last write", Moment::after_last_write, Taking::remove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("IN.TXT", input);
    dir.write("OTHER.TXT", other, 0640);
    const std::string name = dir.path() + "/IN.NEW";
    const std::string kept = dir.path() + "/KEPT";
    const std::string moved = dir.path() + "/OTHER.TXT";
    std::optional<long> written_at_stop;
    const std::size_t written = c.moment == Moment::after_create  ? 0
                                : c.moment == Moment::mid_writing ? 1
                                                                  : output.size();
    const RunOptions::CreateStop stop{
        "IN.NEW",
        [&] {
          struct stat info {};
          if (::stat(name.c_str(), &info) != 0 || ::link(name.c_str(), kept.c_str()) != 0) {
            return;
          }
          const bool taken = c.taking == Taking::rename_onto
                                 ? ::rename(moved.c_str(), name.c_str()) == 0
                                 : ::unlink(name.c_str()) == 0;
          if (taken) {
            written_at_stop = info.st_size;
          }
        },
        written};
    const RunResult run = run_program(dir.path(), {"IN.TXT"}, {.stop_after_create = stop});
    if (run.status == testkit::untraceable_status) {
      GTEST_SKIP() << why_untraced();
    }
    ASSERT_TRUE(written_at_stop) << "the program was not held, or the name not taken over";
    switch (c.moment) {
      case Moment::after_create:
        EXPECT_EQ(*written_at_stop, 0);
        break;
      case Moment::mid_writing:
        EXPECT_GT(*written_at_stop, 0);
        EXPECT_LT(*written_at_stop, static_cast<long>(output.size()));
        break;
      case Moment::after_last_write:
        EXPECT_EQ(*written_at_stop, static_cast<long>(output.size()));
        break;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, catch_all);
    // The large files compared whole, without printing them.
    Files files = dir.files();
    EXPECT_TRUE(files["KEPT"] == output)
        << "KEPT holds " << files["KEPT"].size() << " bytes of " << output.size();
    EXPECT_TRUE(files["IN.TXT"] == input);
    files.erase("KEPT");
    files.erase("IN.TXT");
    EXPECT_EQ(files, (Files{{c.taking == Taking::rename_onto ? "IN.NEW" : "OTHER.TXT", other}}));
    EXPECT_EQ(mode_of(c.taking == Taking::rename_onto ? name : moved), 0640);
  }
}

// A mask that takes writing away from new files: the output is written all
// the same, through the access its create gave, and gets the mode the mask
// leaves. (Run by an ordinary user: root may write into any file.)
TEST(Program, AMaskThatTakesWritingAwayGivesAReadOnlyOutputWithTheWholeText) {
  ScratchDir dir;
  dir.write("IN.TXT", "@X0Fhello\r\nworld\r\n");
  ::chmod(dir.path().c_str(), 0777);
  const RunResult run =
      run_program(dir.path(), {"IN.TXT"}, {.as_nobody = ::geteuid() == 0, .umask = 0222});
  EXPECT_EQ(run.console, success);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.files(),
            (Files{{"IN.TXT", "@X0Fhello\r\nworld\r\n"}, {"IN.NEW", "hello\r\nworld\r\n"}}));
  EXPECT_EQ(mode_of(dir.path() + "/IN.NEW"), 0444);
}

}  // namespace
}  // namespace morvalin::e2e
