// The built program, run in scratch directories with standard output
// redirected: the whole console bytes, the exit status and every file left.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "testkit/console_bytes.h"

namespace morvalin::e2e {
namespace {

using Files = std::map<std::string, std::string>;

using expected::banner;
using expected::usage;
// The tests compare the console byte for byte, so the banner that precedes the outcome's message
// is part of what they expect.
const std::string success = banner + expected::success;
const std::string catch_all = banner + expected::catch_all;

// The base is the name without its extension, as the message shows it: "MENU" for MENU.NEW.
std::string overwrite(const std::string& base) {
  return banner + expected::overwrite(base);
}

// Arguments made only of blanks count as none. Status 2 sets this outcome apart from the refusals,
// which end with 1, and no file may be created.
TEST(Program, NoArgumentOrBlanksGetTheUsageText) {
  ScratchDir dir;
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"  ", " "}}) {
    const RunResult run = run_program(dir.path(), args);
    EXPECT_EQ(run.console, banner + usage);
    EXPECT_EQ(run.status, 2);
  }
  EXPECT_EQ(dir.files(), Files{});
}

struct TranslateCase {
  const char* what;
  std::string input;
  std::string output;
};

TEST(Program, TranslatesTheInputLineByLine) {
  // In the last case, taking @X1F out of "@@X1FX07" leaves "@X07", itself a code, which goes too.
  // The 0x1A ends the data, so "after" is not translated. That literal is split in two because the
  // "a" of "after" would otherwise be read as another hex digit of the escape.
  const TranslateCase cases[] = {
      {"typical display file", "@X0FWelcome@X07\r\n@X1Fto the board\r\n",
       "Welcome\r\nto the board\r\n"},
      {"zero-length input", "", ""},
      {"no codes, CR-only and unended lines", "one\rtwo\r\nthree", "one\r\ntwo\r\nthree\r\n"},
      {"a line of codes only stays as an empty line", "a\r\n@X01@X02\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"a code formed by a removal, bytes above 0x7F, data ended by 0x1A",
       "@@X1FX07\xb0\xdb\r\n\x1a"
       "after",
       "\xb0\xdb\r\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("BULLETIN.TXT", c.input);
    const RunResult run = run_program(dir.path(), {"BULLETIN.TXT"});
    EXPECT_EQ(run.console, success) << c.what;
    EXPECT_EQ(run.status, 0) << c.what;
    // Comparing the whole directory also shows that the input is unchanged and that no other file
    // was left behind.
    EXPECT_EQ(dir.files(), (Files{{"BULLETIN.TXT", c.input}, {"BULLETIN.NEW", c.output}}))
        << c.what;
  }
}

struct TailCase {
  const char* what;
  std::vector<std::string> args;
  Files before;
  std::string console;
  int status;
  Files added;  // files the run leaves besides those that were there
};

TEST(Program, CommandTailsSplitAtTheFirstDot) {
  const std::string in = "@X0Fx\r\n";
  // The output name is what stands before the first dot, even one in a directory part:
  // TEXT.DIR\WELCOME is read from its folder but written to TEXT.NEW in the working directory. The
  // existing-output case has no input file, so its message shows that the output is checked first.
  // The base in the broken message has 28 characters, over the 26 where it starts to break. The
  // last two cases fix the line limit: 32766 characters pass, 32767 fail.
  const TailCase cases[] = {
      {"WELCOME without a dot",
       {"WELCOME"},
       {{"WELCOME", in}},
       success,
       0,
       {{"WELCOME.NEW", "x\r\n"}}},
      {"a lower-case name finds its file",
       {"bulletin.txt"},
       {{"bulletin.txt", in}},
       success,
       0,
       {{"BULLETIN.NEW", "x\r\n"}}},
      {"FILE. names FILE", {"FILE."}, {{"FILE", in}}, success, 0, {{"FILE.NEW", "x\r\n"}}},
      {"ARCHIVE.TAR.GZ: a second dot is refused",
       {"ARCHIVE.TAR.GZ"},
       {{"ARCHIVE.TAR.GZ", in}},
       catch_all,
       1,
       {}},
      {"a dot in a directory part",
       {"TEXT.DIR\\WELCOME"},
       {{"TEXT.DIR/WELCOME", in}},
       success,
       0,
       {{"TEXT.NEW", "x\r\n"}}},
      {"a leading dot gives the refused output name .NEW",
       {"..\\GEN/WELCOME.TXT"},
       {{"GEN/WELCOME.TXT", in}},
       catch_all,
       1,
       {}},
      {"two words are one name", {"A.TXT", "B.TXT"}, {{"A.TXT", in}}, catch_all, 1, {}},
      {"MENU.NEW names its own output", {"MENU.NEW"}, {{"MENU.NEW", in}}, overwrite("MENU"), 1, {}},
      {"a missing input", {"MISSING.TXT"}, {}, catch_all, 1, {}},
      {"a directory as input", {"SUB"}, {{"SUB/X", in}}, catch_all, 1, {}},
      {"a device word", {"SCRN:"}, {}, catch_all, 1, {}},
      {"an existing output; the input is never needed",
       {"BULLETIN.TXT"},
       {{"BULLETIN.NEW", "old"}},
       overwrite("BULLETIN"),
       1,
       {}},
      {"a base name of 26 or more breaks the message after its first piece",
       {"SUBDIR01\\SUBDIR02\\SUBDIR03\\X.TXT"},
       {{"SUBDIR01/SUBDIR02/SUBDIR03/X.NEW", "old"}},
       banner + expected::line::overwrite_start + "\r\nSUBDIR01\\SUBDIR02\\SUBDIR03\\X" +
           expected::line::overwrite_after_base + "\r\n" + expected::line::overwrite_end + "\r\n",
       1,
       {}},
      {"an over-long line keeps the lines before it",
       {"LONG.TXT"},
       {{"LONG.TXT", "a\r\n@X01b\r\n" + std::string(32767, 'x') + "\r\nc\r\n"}},
       catch_all,
       1,
       {{"LONG.NEW", "a\r\nb\r\n"}}},
      {"the longest line that can be read",
       {"LONG.TXT"},
       {{"LONG.TXT", std::string(32766, 'y') + "\r\n"}},
       success,
       0,
       {{"LONG.NEW", std::string(32766, 'y') + "\r\n"}}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    // The run's own directory is WORK, so that ..\GEN reaches a sibling.
    dir.make_dir("WORK");
    // Names under GEN/ go beside WORK and the others inside it: BULLETIN.TXT is written as
    // WORK/BULLETIN.TXT.
    for (const auto& [name, bytes] : c.before) {
      dir.write(name.starts_with("GEN/") ? name : "WORK/" + name, bytes);
    }
    const RunResult run = run_program(dir.path() + "/WORK", c.args);
    EXPECT_EQ(run.console, c.console) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    // The files from before are expected with their old bytes, so a refused run, which adds
    // nothing, must leave the directory exactly as it was.
    Files expected;
    for (const auto& [name, bytes] : c.before) {
      expected[name.starts_with("GEN/") ? name : "WORK/" + name] = bytes;
    }
    for (const auto& [name, bytes] : c.added) {
      expected["WORK/" + name] = bytes;
    }
    EXPECT_EQ(dir.files(), expected) << c.what;
  }
}

// The first run fails on the line of 40000 characters but keeps LONG.NEW with the line before it.
// The second run then meets that file as an existing output and must refuse without touching it.
TEST(Program, SecondRunAfterAFailureIsRefused) {
  ScratchDir dir;
  const std::string input = "a\r\n" + std::string(40000, 'x') + "\r\n";
  dir.write("LONG.TXT", input);
  EXPECT_EQ(run_program(dir.path(), {"LONG.TXT"}).console, catch_all);
  const RunResult second = run_program(dir.path(), {"LONG.TXT"});
  EXPECT_EQ(second.console, overwrite("LONG"));
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(dir.files(), (Files{{"LONG.TXT", input}, {"LONG.NEW", "a\r\n"}}));
}

TEST(Program, ClosedOrFullStandardOutputDoesNotStopTheRun) {
  // Nothing of the console can be read back in these modes, so only the status and the files are
  // checked.
  for (const auto mode : {RunOptions::Stdout::closed, RunOptions::Stdout::full}) {
    ScratchDir dir;
    dir.write("BULLETIN.TXT", "@X0Fa\r\nb\r\n");
    const RunResult run = run_program(dir.path(), {"BULLETIN.TXT"}, {.stdout_mode = mode});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.files(),
              (Files{{"BULLETIN.TXT", "@X0Fa\r\nb\r\n"}, {"BULLETIN.NEW", "a\r\nb\r\n"}}));
  }
}

// With a standard stream closed, the files the run opens must not take its
// number: the console's messages would land in the output file.
TEST(Program, ClosedStandardStreamsNeverReachTheOutputFile) {
  std::string good_input;
  std::string good_output;
  for (int i = 0; i < 10000; ++i) {
    const std::string text = "line " + std::to_string(i) + std::string(i % 40, '=');
    good_input += "@X1F" + text + "\r\n";
    good_output += text + "\r\n";
  }
  // The lines come to 303890 bytes, over the 262144 asked for here. Shorter test data would stop
  // the test at this point.
  ASSERT_GT(good_output.size(), 256U * 1024);
  // The same lines, then one over the limit: the run fails after more than
  // one block of output has gone to the disk.
  const std::string failing_input = good_input + std::string(40000, 'x') + "\r\nend\r\n";
  const struct {
    const char* streams;
    RunOptions options;
  } ways[] = {
      {"stdin closed", {.stdin_closed = true}},
      {"stdout closed", {.stdout_mode = RunOptions::Stdout::closed}},
      {"both closed", {.stdout_mode = RunOptions::Stdout::closed, .stdin_closed = true}},
  };
  // The members are references, which spares copies of the large inputs; the strings they name
  // outlive the loops below.
  const struct {
    const std::string& input;
    int status;
    const std::string& console;
  } inputs[] = {{good_input, 0, success}, {failing_input, 1, catch_all}};
  for (const auto& way : ways) {
    for (const auto& in : inputs) {
      SCOPED_TRACE(std::string(way.streams) + ", status " + std::to_string(in.status));
      ScratchDir dir;
      dir.write("IN.TXT", in.input);
      const RunResult run = run_program(dir.path(), {"IN.TXT"}, way.options);
      EXPECT_EQ(run.status, in.status);
      // Only the way that closes just standard input still has a pipe to read the console from.
      if (way.options.stdout_mode == RunOptions::Stdout::pipe) {
        EXPECT_EQ(run.console, in.console);
      }
      // Both inputs must leave the same output: the failing run keeps the lines before the
      // over-long one and never reaches "end". A console message that landed in IN.NEW would break
      // the match.
      EXPECT_EQ(dir.files(), (Files{{"IN.TXT", in.input}, {"IN.NEW", good_output}}));
    }
  }
}

}  // namespace
}  // namespace morvalin::e2e
