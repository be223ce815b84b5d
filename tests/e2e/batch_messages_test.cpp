// What morvalin-batch says of each file, and its summary: one batch with a
// file of every kind that is not converted and lines for those converted,
// then summaries with one and with several of each kind, and numbers in the
// thousands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "e2e/batch_run.h"
#include "e2e/program.h"
#include "testkit/text_of.h"

namespace morvalin::e2e {
namespace {

const std::string too_long = " is longer than 32,766 characters";
const std::string lf_hint = " (its lines end in LF alone; DOS text ends them in CR LF)";

// Short lines ended by LF alone, more than 32,766 characters in all: to
// DOS, one line.
std::string lf_lines() {
  std::string text;
  // A line is 28 characters plus the digits of its number, so the loop ends after 1,066 lines at
  // 33,002 characters. Without the @X0B codes that would be 28,738, and without the LFs 31,936,
  // both under the limit: the message expected needs codes and LFs counted too.
  for (int n = 0; text.size() <= 33000; ++n) {
    text += "@X0Bline " + std::to_string(n) + " ended in LF alone\n";
  }
  return text;
}

// Two lines, then one of 32,767 characters.
const std::string long_third_line = "a\r\nb\r\n" + std::string(32767, 'x') + "\r\nc\r\n";

// An output is named by the input's base in capitals with .NEW, so inputs that differ only in case
// or extension compete for one name. The displays differ in tag and length, so an output's bytes
// tell which input made it.
TEST(BatchMessages, ALineForEachFileAndTheSummary) {
  ScratchDir dir;
  const Display hello = display_lines("hello", 3);
  const Display twin = display_lines("twin", 2);
  const Display dup = display_lines("dup", 4);
  dir.write("msgs/ok1.pcb", hello.input);
  dir.write("msgs/kept.pcb", hello.input);
  // Spelled in mixed case, this blocks KEPT.NEW only if the lookup ignores case, and the message
  // must give the name as the folder has it.
  dir.write("msgs/kept.New", "theirs");
  dir.write("msgs/kept2.bbs", hello.input);
  dir.write("msgs/KEPT2.NEW", "theirs too");
  dir.write("msgs/dup.pcb", dup.input);
  dir.write("msgs/DUP.BBS", hello.input);
  dir.write("msgs/longname1.pcb", hello.input);
  dir.write("msgs/two.dots.pcb", hello.input);
  dir.write("msgs/lf.pcb", lf_lines());
  // Shares its output name with lf.pcb, which comes earlier and is refused: a refused file must
  // not claim the name, so this one converts.
  dir.write("msgs/LF.BBS", twin.input);
  dir.write("msgs/crlf.pcb", long_third_line);
  // The second ok1.pcb must be told as a clash with the first, not as an output that exists.
  // gone.pcb is never written.
  std::vector<std::string> names = {"msgs/ok1.pcb",       "msgs/kept.pcb",     "msgs/kept2.bbs",
                                    "msgs/dup.pcb",       "msgs/DUP.BBS",      "msgs/ok1.pcb",
                                    "msgs/longname1.pcb", "msgs/two.dots.pcb", "msgs/lf.pcb",
                                    "msgs/LF.BBS",        "msgs/crlf.pcb",     "msgs/gone.pcb"};
  std::string lines =
      "msgs/ok1.pcb: converted to msgs/OK1.NEW\n"
      "msgs/kept.pcb: output exists: msgs/kept.New\n"
      "msgs/kept2.bbs: output exists: msgs/KEPT2.NEW\n"
      "msgs/dup.pcb: converted to msgs/DUP.NEW\n"
      "msgs/DUP.BBS: clash: msgs/DUP.NEW is made from msgs/dup.pcb\n"
      "msgs/ok1.pcb: clash: msgs/OK1.NEW is made from msgs/ok1.pcb\n"
      "msgs/longname1.pcb: not a DOS name (8.3)\n"
      "msgs/two.dots.pcb: not a DOS name (8.3)\n"
      "msgs/lf.pcb: line 1" +
      too_long + lf_hint +
      "\n"
      "msgs/LF.BBS: converted to msgs/LF.NEW\n"
      "msgs/crlf.pcb: line 3" +
      too_long +
      "\n"
      "msgs/gone.pcb: cannot read: " +
      reason::no_such_file() + "\n";
  std::string summary =
      "12 files: 3 converted, 2 kept (output exists), 2 clashes, 2 not DOS names, "
      "2 with lines too long, 1 failed\n";
  RunOptions options;
#ifndef _WIN32
  // A file the run may not read. Root reads any file: the run is then
  // another user's, who may write in the folder.
  dir.write("msgs/secret.pcb", hello.input, 0);
  names.push_back("msgs/secret.pcb");
  lines += "msgs/secret.pcb: cannot read: " + reason::permission_denied() + "\n";
  summary =
      "13 files: 3 converted, 2 kept (output exists), 2 clashes, 2 not DOS names, "
      "2 with lines too long, 2 failed\n";
  options.as_nobody = ::geteuid() == 0;
  ::chmod((dir.path() + "/msgs").c_str(), 0777);
#endif
  const Files before = dir.files();
  // The "converted to" lines need --verbose; the next test runs without it, and there a converted
  // file shows only in the count.
  std::vector<std::string> args = {"--verbose"};
  args.insert(args.end(), names.begin(), names.end());
  const RunResult run = run_batch(dir.path(), args, options);
  EXPECT_EQ(run.console, lines + summary);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.status, 1);
  // Starting from the snapshot taken before the run also checks that the inputs and the kept
  // outputs are unchanged and that no refused file left an output.
  Files expected = before;
  expected["msgs/OK1.NEW"] = hello.output;
  expected["msgs/DUP.NEW"] = dup.output;
  expected["msgs/LF.NEW"] = twin.output;
  EXPECT_TRUE(same_files(dir.files(), expected));
}

struct SummaryCase {
  const char* what;
  std::vector<std::string> names;
  std::string out;
  int status;
};

TEST(BatchMessages, TheSummaryCountsInWordsAndThousands) {
  const std::string kept = "KEPT.PCB: output exists: KEPT.NEW\n";
  const std::string gone = "GONE.PCB: cannot read: " + reason::no_such_file() + "\n";
  std::vector<std::string> thousand_and_one;
  for (int n = 0; n < 1000; ++n) {
    thousand_and_one.push_back(testkit::text_of("F", n, ".PCB"));
  }
  // Repeats the last name, so 1,001 names give 1,000 outputs and one clash, and both large numbers
  // need their comma.
  thousand_and_one.push_back("F999.PCB");
  // The summary keeps one order of kinds whatever the order of the names, and leaves out kinds
  // with none, except converted. Among the eleven names, OK.PCB comes three times, for one
  // conversion and two clashes, while the repeated KEPT.PCB and GONE.PCB are kept or failed twice,
  // not clashes.
  const SummaryCase cases[] = {
      {"one file converted", {"OK.PCB"}, "1 file: 1 converted\n", 0},
      {"one file kept", {"KEPT.PCB"}, kept + "1 file: 0 converted, 1 kept (output exists)\n", 1},
      {"one file failed", {"GONE.PCB"}, gone + "1 file: 0 converted, 1 failed\n", 1},
      {"one of each kind",
       {"GONE.PCB", "LF.PCB", "OK.PCB", "KEPT.PCB", "LONGNAME1.PCB", "OK.PCB"},
       gone + "LF.PCB: line 1" + too_long + lf_hint + "\n" + kept +
           "LONGNAME1.PCB: not a DOS name (8.3)\n"
           "OK.PCB: clash: OK.NEW is made from OK.PCB\n"
           "6 files: 1 converted, 1 kept (output exists), 1 clash, 1 not a DOS name, "
           "1 with a line too long, 1 failed\n",
       1},
      {"two of each kind",
       {"KEPT.PCB", "OK.PCB", "LF.PCB", "CRLF.PCB", "KEPT.PCB", "OK.PCB", "GONE.PCB",
        "LONGNAME1.PCB", "GONE.PCB", "OK.PCB", "TOO.LONG.PCB"},
       kept + "LF.PCB: line 1" + too_long + lf_hint + "\nCRLF.PCB: line 3" + too_long + "\n" +
           kept + "OK.PCB: clash: OK.NEW is made from OK.PCB\n" + gone +
           "LONGNAME1.PCB: not a DOS name (8.3)\n" + gone +
           "OK.PCB: clash: OK.NEW is made from OK.PCB\n"
           "TOO.LONG.PCB: not a DOS name (8.3)\n"
           "11 files: 1 converted, 2 kept (output exists), 2 clashes, 2 not DOS names, "
           "2 with lines too long, 2 failed\n",
       1},
      {"a thousand and one", thousand_and_one,
       "F999.PCB: clash: F999.NEW is made from F999.PCB\n"
       "1,001 files: 1,000 converted, 1 clash\n",
       1},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case: an OK.NEW left by an earlier one would turn a conversion into a
    // kept output.
    ScratchDir dir;
    dir.write("OK.PCB", "@X0Fok\r\n");
    dir.write("KEPT.PCB", "@X0Fkept\r\n");
    dir.write("KEPT.NEW", "theirs");
    dir.write("LONGNAME1.PCB", "@X0Flong\r\n");
    dir.write("TOO.LONG.PCB", "@X0Flong\r\n");
    dir.write("LF.PCB", lf_lines());
    dir.write("CRLF.PCB", long_third_line);
    std::string list;
    for (const std::string& name : c.names) {
      list += name + "\n";
      // Only the thousand numbered files start with F; the other inputs are written above, and
      // GONE.PCB must stay absent.
      if (name.starts_with("F")) {
        dir.write(name, "@X0F" + name + "\r\n");
      }
    }
    dir.write("names", list);
    const RunResult run = run_batch(dir.path(), {"--from=names"});
    EXPECT_EQ(run.console, c.out);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, c.status);
  }
}

}  // namespace
}  // namespace morvalin::e2e
