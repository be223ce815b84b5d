// The built program in a folder that another process changes while the run
// goes on, the program held by the test at the moment of the change: every
// lookup sees the folder as it is then.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "e2e/program.h"
#include "testkit/console_bytes.h"
#include "testkit/create_stop.h"

namespace morvalin::e2e {
namespace {

using Files = std::map<std::string, std::string>;

const std::string success = expected::banner + expected::success;
const std::string catch_all = expected::banner + expected::catch_all;
const std::string coded = "@X0FWelcome@X07 to the board\r\n";
const std::string plain = "Welcome to the board\r\n";

// Another spelling of the output made while the run reads its input (after
// the overwrite guard found none) is seen by the create: the run ends with
// the catch-all message and makes no file beside it. Made right after the
// create, it is seen by the look that follows: the run ends the same way,
// its own empty file left, the other one untouched.
TEST(FolderChange, AnotherSpellingOfTheOutputMadeDuringTheRunEndsIt) {
  const struct {
    const char* what;
    RunOptions::CreateStop stop;
    Files left;
  } cases[] = {
      {"made after the guard, before the create",
       {.name = "D.TXT", .any_open = true},
       {{"D.TXT", coded}, {"d.new", "theirs"}}},
      {"made right after the create",
       {.name = "D.NEW"},
       {{"D.TXT", coded}, {"d.new", "theirs"}, {"D.NEW", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("D.TXT", coded);
    bool made = false;
    RunOptions::CreateStop stop = c.stop;
    stop.then = [&] {
      dir.write("d.new", "theirs");
      made = true;
    };
    const RunResult run = run_program(dir.path(), {"D.TXT"}, {.stop_after_create = stop});
    if (run.status == testkit::untraceable_status) {
      GTEST_SKIP() << why_untraced();
    }
    ASSERT_TRUE(made) << "the program was not held";
    EXPECT_EQ(run.console, catch_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.files(), c.left);
  }
}

// A spelling of the output that the guard found but could not open (a
// folder, or a file the run may not read), removed while the run reads its
// input, decides nothing: the output is created as the name was shaped.
TEST(FolderChange, AnotherSpellingRemovedAfterTheGuardDoesNotNameTheOutput) {
  const struct {
    const char* what;
    bool folder;
  } cases[] = {{"a folder", true}, {"an unreadable file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.folder && ::geteuid() == 0) {
      std::printf("skipped \"%s\": root reads any file\n", c.what);
      continue;
    }
    ScratchDir dir;
    dir.write("E.TXT", coded);
    const std::string variant = dir.path() + "/e.new";
    if (c.folder) {
      dir.make_dir("e.new");
    } else {
      dir.write("e.new", "unreadable", 0);
    }
    bool removed = false;
    const RunOptions::CreateStop stop{
        .name = "E.TXT",
        .then =
            [&] {
              removed = (c.folder ? ::rmdir(variant.c_str()) : ::unlink(variant.c_str())) == 0;
            },
        .any_open = true};
    const RunResult run = run_program(dir.path(), {"E.TXT"}, {.stop_after_create = stop});
    if (run.status == testkit::untraceable_status) {
      GTEST_SKIP() << why_untraced();
    }
    ASSERT_TRUE(removed) << "the program was not held";
    EXPECT_EQ(run.console, success);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.files(), (Files{{"E.TXT", coded}, {"E.NEW", plain}}));
  }
}

// The output renamed to another spelling of its name after its last write:
// the name still leads to the written file, and the run succeeds.
TEST(FolderChange, TheOutputRenamedToAnotherSpellingIsStillFoundAtTheClose) {
  ScratchDir dir;
  dir.write("D.TXT", coded);
  const std::string from = dir.path() + "/D.NEW";
  const std::string to = dir.path() + "/d.new";
  bool renamed = false;
  const RunOptions::CreateStop stop{
      .name = "D.NEW",
      .then = [&] { renamed = ::rename(from.c_str(), to.c_str()) == 0; },
      .written = plain.size()};
  const RunResult run = run_program(dir.path(), {"D.TXT"}, {.stop_after_create = stop});
  if (run.status == testkit::untraceable_status) {
    GTEST_SKIP() << why_untraced();
  }
  ASSERT_TRUE(renamed) << "the program was not held";
  EXPECT_EQ(run.console, success);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.files(), (Files{{"D.TXT", coded}, {"d.new", plain}}));
}

}  // namespace
}  // namespace morvalin::e2e
