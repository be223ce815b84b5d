// morvalin-batch's command line: each option in its forms, the lists of
// names, and each usage error, with the whole of standard output and error,
// the exit status and every file the run leaves.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/program.h"

namespace morvalin::e2e {
namespace {

using namespace std::string_literals;

// The folder every case starts from, and what morvalin makes of each file.
const Files before = {
    {"A.PCB", "@X1Fone@X07\r\n"},
    {"B.PCB", "@X1Ftwo\r\n"},
    {"sub/c.pcb", "@X0Ethree\r\n"},
    {"-X.PCB", "@X0Fdash\r\n"},
    {"my dir/d.pcb", "@X0Ffour\r\n"},
    // CR LF and LF, empty lines, the last line unended.
    {"list", "A.PCB\r\n\n\r\n\nsub/c.pcb"},
    {"empty", ""},
    {"blank lines", "\n\r\n\n"},
    {"out/keep", "kept"},
};
// What a run writes for A.PCB: the colour codes go and the text and its CR LF stay, so
// "@X1Fone@X07\r\n" becomes "one\r\n". The next three are the same for B.PCB, sub/c.pcb and "my
// dir/d.pcb", and must change with the bytes in `before`.
const std::string one = "one\r\n";
const std::string two = "two\r\n";
const std::string three = "three\r\n";
const std::string four = "four\r\n";

// Rows are filled by position, so the order of these fields is the order of every row in cases().
// Trailing fields a row leaves out are empty, which for `added` is itself a claim: the run must
// leave no new file.
struct LineCase {
  const char* what;
  std::vector<std::string> args;
  // An empty {} in a row leaves this unset, which differs from "", an input that is there but has
  // no bytes.
  std::optional<std::string> input;  // standard input, when not the null device
  std::string out;
  std::string err;
  // In the rows, 0 goes with runs where no file failed, also when there were no files at all; 1
  // with runs where some file was not converted; 2 with usage errors, which also expect empty
  // standard output and no new files.
  int status;
  // Names must be new ones: the test merges these with insert, which keeps the bytes already
  // expected under a name, so a changed input cannot be described here.
  Files added;  // the files the run leaves besides those of `before`
  Files extra;  // files of this case besides those of `before`
};

std::vector<LineCase> cases() {
  const std::string no_such_file = reason::no_such_file();
  // The list file shows how names are split: "A.PCB\r\n\n\r\n\nsub/c.pcb" has five lines, of which
  // three are empty and skipped, the CR before LF is dropped and the unended last line counts,
  // giving 2 files. Outputs stay in the input's folder with the base name in capitals, as
  // sub/c.pcb to sub/C.NEW; with --into they keep their extension, as out/C.PCB. A list without
  // names is a success with 0 files, while no name and no --from is a usage error. The job counts
  // on both sides of the limits are here: 1 and 1024 pass, 0 and 1025 do not.
  std::vector<LineCase> all = {
      {"a name", {"A.PCB"}, {}, "1 file: 1 converted\n", "", 0, {{"A.NEW", one}}},
      {"--from=LIST after a name: the command line's names first",
       {"-v", "--from=list", "B.PCB"},
       {},
       "B.PCB: converted to B.NEW\nA.PCB: converted to A.NEW\n"
       "sub/c.pcb: converted to sub/C.NEW\n3 files: 3 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}, {"sub/C.NEW", three}}},
      {"--from LIST",
       {"--from", "list"},
       {},
       "2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"sub/C.NEW", three}}},
      {"--fr=LIST, a prefix of --from",
       {"--fr=list"},
       {},
       "2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"sub/C.NEW", three}}},
      {"--from=- reads standard input",
       {"-v", "--from=-"},
       "sub/c.pcb\nA.PCB\n",
       "sub/c.pcb: converted to sub/C.NEW\nA.PCB: converted to A.NEW\n2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"sub/C.NEW", three}}},
      {"-0: NUL between names, a blank in one",
       {"-v", "-0", "--from=-"},
       "my dir/d.pcb\0A.PCB"s,
       "my dir/d.pcb: converted to my dir/D.NEW\nA.PCB: converted to A.NEW\n"
       "2 files: 2 converted\n",
       "",
       0,
       {{"my dir/D.NEW", four}, {"A.NEW", one}}},
      {"--from names no names: nothing to do",
       {"--from=empty"},
       {},
       "0 files: 0 converted\n",
       "",
       0},
      {"--from names only empty lines",
       {"--from=blank lines"},
       {},
       "0 files: 0 converted\n",
       "",
       0},
      {"-j4",
       {"-j4", "A.PCB", "B.PCB"},
       {},
       "2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}}},
      {"-j 4",
       {"-j", "4", "A.PCB", "B.PCB"},
       {},
       "2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}}},
      {"--jobs=4",
       {"--jobs=4", "A.PCB", "B.PCB"},
       {},
       "2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}}},
      {"--jobs 4",
       {"--jobs", "4", "A.PCB", "B.PCB"},
       {},
       "2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}}},
      {"--jo=1024, the most jobs",
       {"--jo=1024", "A.PCB", "B.PCB"},
       {},
       "2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}}},
      {"-vj2, bundled",
       {"-vj2", "A.PCB", "B.PCB"},
       {},
       "A.PCB: converted to A.NEW\nB.PCB: converted to B.NEW\n2 files: 2 converted\n",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}}},
      {"-qj1, bundled",
       {"-qj1", "A.PCB", "B.PCB"},
       {},
       "",
       "",
       0,
       {{"A.NEW", one}, {"B.NEW", two}}},
      {"--into=DIR",
       {"-v", "--into=out", "A.PCB", "sub/c.pcb"},
       {},
       "A.PCB: converted to out/A.PCB\nsub/c.pcb: converted to out/C.PCB\n2 files: 2 converted\n",
       "",
       0,
       {{"out/A.PCB", one}, {"out/C.PCB", three}}},
      {"--into DIR",
       {"--into", "out", "B.PCB"},
       {},
       "1 file: 1 converted\n",
       "",
       0,
       {{"out/B.PCB", two}}},
      {"-q: only the lines of files not converted",
       {"-q", "A.PCB", "gone.pcb"},
       {},
       "gone.pcb: cannot read: " + no_such_file + "\n",
       "",
       1,
       {{"A.NEW", one}}},
      {"--quiet", {"--quiet", "A.PCB"}, {}, "", "", 0, {{"A.NEW", one}}},
      {"--verbose",
       {"--verbose", "A.PCB"},
       {},
       "A.PCB: converted to A.NEW\n1 file: 1 converted\n",
       "",
       0,
       {{"A.NEW", one}}},
      {"--verb, a prefix of --verbose",
       {"--verb", "A.PCB"},
       {},
       "A.PCB: converted to A.NEW\n1 file: 1 converted\n",
       "",
       0,
       {{"A.NEW", one}}},
      {"-qv: the lines of every file, no summary",
       {"-qv", "A.PCB", "gone.pcb"},
       {},
       "A.PCB: converted to A.NEW\ngone.pcb: cannot read: " + no_such_file + "\n",
       "",
       1,
       {{"A.NEW", one}}},
      {"an option after a name",
       {"A.PCB", "-v"},
       {},
       "A.PCB: converted to A.NEW\n1 file: 1 converted\n",
       "",
       0,
       {{"A.NEW", one}}},
      {"-- before a name that begins with -",
       {"-v", "--", "-X.PCB"},
       {},
       "-X.PCB: converted to -X.NEW\n1 file: 1 converted\n",
       "",
       0,
       {{"-X.NEW", "dash\r\n"}}},
      {"an unknown long option",
       {"--foo", "A.PCB"},
       {},
       "",
       usage_error("unrecognized option '--foo'"),
       2},
      {"an unknown long option with an argument, after a name",
       {"A.PCB", "--foo=bar"},
       {},
       "",
       usage_error("unrecognized option '--foo=bar'"),
       2},
      {"an unknown short option", {"-x", "A.PCB"}, {}, "", usage_error("invalid option -- 'x'"), 2},
      {"an unknown short option in a bundle",
       {"-qx", "A.PCB"},
       {},
       "",
       usage_error("invalid option -- 'x'"),
       2},
      {"--from without its argument",
       {"--from"},
       {},
       "",
       usage_error("option '--from' requires an argument"),
       2},
      {"--into without its argument",
       {"A.PCB", "--into"},
       {},
       "",
       usage_error("option '--into' requires an argument"),
       2},
      {"--jobs without its argument",
       {"A.PCB", "--jobs"},
       {},
       "",
       usage_error("option '--jobs' requires an argument"),
       2},
      {"-j without its argument",
       {"A.PCB", "-j"},
       {},
       "",
       usage_error("option requires an argument -- 'j'"),
       2},
      {"-qj without its argument",
       {"A.PCB", "-qj"},
       {},
       "",
       usage_error("option requires an argument -- 'j'"),
       2},
      {"-j0", {"-j0", "A.PCB"}, {}, "", usage_error("invalid number of jobs: '0'"), 2},
      {"-j1025", {"-j1025", "A.PCB"}, {}, "", usage_error("invalid number of jobs: '1025'"), 2},
      {"--jobs=x", {"--jobs=x", "A.PCB"}, {}, "", usage_error("invalid number of jobs: 'x'"), 2},
      {"-j 4x", {"-j", "4x", "A.PCB"}, {}, "", usage_error("invalid number of jobs: '4x'"), 2},
      {"-j -1", {"-j", "-1", "A.PCB"}, {}, "", usage_error("invalid number of jobs: '-1'"), 2},
      {"--jobs= (empty)",
       {"--jobs=", "A.PCB"},
       {},
       "",
       usage_error("invalid number of jobs: ''"),
       2},
      {"no argument", {}, {}, "", usage_error("missing file operand"), 2},
      {"options and no name", {"-q", "-j2"}, {}, "", usage_error("missing file operand"), 2},
      {"--into a folder that is not there",
       {"--into=nowhere", "A.PCB"},
       {},
       "",
       usage_error("cannot use 'nowhere' for output: " + no_such_file),
       2},
      {"--from a list that is not there",
       {"--from=nolist"},
       {},
       "",
       usage_error("cannot read 'nolist': " + no_such_file),
       2},
  };
#ifndef _WIN32
  // A newline in a name, which a Windows name cannot hold, shown as \n.
  const std::string nul_list = "my dir/d.pcb\0new\nline/e.pcb\0new\nline/gone.pcb\0"s;
  // The list is also put in the folder as list0, so that one set of files serves both cases below,
  // one reading it from standard input and the other by name. The third name, new\nline/gone.pcb,
  // is left out on purpose to get a failure.
  const Files newline_files = {{"new\nline/e.pcb", "@X0Ffive\r\n"}, {"list0", nul_list}};
  // The folder on disk keeps its real newline; only the printed name is escaped.
  const Files newline_outputs = {{"my dir/D.NEW", four}, {"new\nline/E.NEW", "five\r\n"}};
  const std::string newline_out =
      "new\\nline/gone.pcb: cannot read: " + no_such_file + "\n3 files: 2 converted, 1 failed\n";
  all.push_back({"-0: a newline in a name",
                 {"-0", "--from=-"},
                 nul_list,
                 newline_out,
                 "",
                 1,
                 newline_outputs,
                 newline_files});
  all.push_back({"--null --from LIST",
                 {"--null", "--from", "list0"},
                 {},
                 newline_out,
                 "",
                 1,
                 newline_outputs,
                 newline_files});
  // B.PCB is a plain file of `before`, so the path exists but is no folder. The comparison of
  // files then also shows that it was not overwritten.
  all.push_back({"--into a file",
                 {"--into=B.PCB", "A.PCB"},
                 {},
                 "",
                 usage_error("cannot use 'B.PCB' for output: " + reason::not_a_folder()),
                 2});
#endif
  return all;
}

// Each case gets a folder of its own, so no run meets the outputs of the one before. The checks
// are EXPECT, not ASSERT, so a failing case still reports its other differences and the remaining
// cases still run.
TEST(BatchCommandLine, EachOptionAndEachUsageError) {
  for (const LineCase& c : cases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Files expected = before;
    // The files of `extra` come second, so one with a name from `before` would replace it both on
    // disk and in `expected`.
    for (const auto& files : {before, c.extra}) {
      for (const auto& [name, bytes] : files) {
        dir.write(name, bytes);
        expected[name] = bytes;
      }
    }
    RunOptions options;
    options.input = c.input;
    const RunResult run = run_batch(dir.path(), c.args, options);
    EXPECT_EQ(run.console, c.out);
    EXPECT_EQ(run.error, c.err);
    EXPECT_EQ(run.status, c.status);
    expected.insert(c.added.begin(), c.added.end());
    // The whole folder is compared, so this fails on a missing output, on a stray file and on an
    // input whose bytes changed.
    EXPECT_EQ(dir.files(), expected);
  }
}

// The help names every option; --help and --version go to standard output,
// whatever follows them, and convert nothing. Their prefixes are the same
// options.
TEST(BatchCommandLine, HelpAndVersionGoToStandardOutput) {
  ScratchDir dir;
  // A real, convertible file: the runs below that name it would leave an A.NEW if they went on to
  // convert.
  dir.write("A.PCB", "@X1Fone\r\n");
  const RunResult help = run_batch(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.error, "");
  EXPECT_TRUE(help.console.ends_with("\n"));
  for (const char* option : {"--from", "-0", "--null", "-j", "--jobs", "--into", "-q", "--quiet",
                             "-v", "--verbose", "--help", "--version"}) {
    EXPECT_NE(help.console.find(option), std::string::npos) << option << " is not in the help";
  }
  const RunResult version = run_batch(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.error, "");
  // Only the first line is fixed here, so text may follow it, but a new version number has to be
  // changed here too.
  EXPECT_TRUE(version.console.starts_with("morvalin-batch 1.0.0\n")) << version.console;
  // Each row is held against the plain run it must equal, by reference to `help` or `version`
  // above. The prefix is --vers because --ver would also begin --verbose.
  const struct {
    std::vector<std::string> args;
    const RunResult& same_as;
  } others[] = {
      {{"--he"}, help},      {{"--help", "A.PCB"}, help},       {{"A.PCB", "--help"}, help},
      {{"--vers"}, version}, {{"--version", "A.PCB"}, version},
  };
  for (const auto& other : others) {
    // Each row needs at least one argument, since front() on an empty vector is undefined. The row
    // with the name first is traced as A.PCB.
    SCOPED_TRACE(other.args.front());
    const RunResult run = run_batch(dir.path(), other.args);
    EXPECT_EQ(run.console, other.same_as.console);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0);
  }
  // Checked once, after all the runs have shared the folder: three of them name A.PCB, before or
  // after the option, and still nothing was added or changed.
  EXPECT_EQ(dir.files(), (Files{{"A.PCB", "@X1Fone\r\n"}}));
}

}  // namespace
}  // namespace morvalin::e2e
