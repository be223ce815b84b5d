// morvalin-batch's own wildcards on Windows, where no shell expands them:
// `*` and `?` in an argument's final name match the folder's entries
// without regard to case, and a pattern that matches nothing says so and
// counts as a file that failed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/program.h"

namespace morvalin::e2e {
namespace {

struct WildcardCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;
  int status;
  Files added;
};

TEST(BatchWildcards, StarAndQuestionMarkMatchWithoutRegardToCase) {
  const Files before = {
      {"area/a.PCB", "@X0Fa\r\n"}, {"area/B.pcb", "@X0Fb\r\n"},  {"area/Cc.Pcb", "@X0Fc\r\n"},
      {"area/d.bbs", "@X0Fd\r\n"}, {"area/EE.BBS", "@X0Fe\r\n"}, {"area/f.txt", "@X0Ff\r\n"},
  };
  const Files pcb_outputs = {
      {"area/A.NEW", "a\r\n"}, {"area/B.NEW", "b\r\n"}, {"area/CC.NEW", "c\r\n"}};
  const WildcardCase cases[] = {
      {"*.pcb", {"area/*.pcb"}, "3 files: 3 converted\n", 0, pcb_outputs},
      {"*.PCB", {"area/*.PCB"}, "3 files: 3 converted\n", 0, pcb_outputs},
      {"?.bbs: one character",
       {"area/?.bbs"},
       "1 file: 1 converted\n",
       0,
       {{"area/D.NEW", "d\r\n"}}},
      {"??.bBs", {"area/??.bBs"}, "1 file: 1 converted\n", 0, {{"area/EE.NEW", "e\r\n"}}},
      {"a pattern that matches nothing, then a name",
       {"area/*.xyz", "area/f.txt"},
       "area/*.xyz: no file matches\n2 files: 1 converted, 1 failed\n",
       1,
       {{"area/F.NEW", "f\r\n"}}},
  };
  for (const WildcardCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    for (const auto& [name, bytes] : before) {
      dir.write(name, bytes);
    }
    const RunResult run = run_batch(dir.path(), c.args);
    EXPECT_EQ(run.console, c.out);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, c.status);
    Files expected = before;
    expected.insert(c.added.begin(), c.added.end());
    EXPECT_EQ(dir.files(), expected);
  }
}

}  // namespace
}  // namespace morvalin::e2e
