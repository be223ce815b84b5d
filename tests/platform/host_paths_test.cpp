/*
 * Checks that a DOS name leads to the same host entry whichever way the resolver searches. Each
 * row of the table gets a folder of its own under one scratch root, filled with files, links and
 * subfolders, and takes its mode only after that. The row's DOS path then goes through a fresh
 * PathResolver for each search way, and the path and the exists flag are held against the row's
 * answers. The modes must be opened up again before the scratch root can be removed.
 */
#include "platform/posix/host_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/spellings.h"

namespace morvalin::posix {
namespace {

namespace fs = std::filesystem;

struct LookupCase {
  const char* what;
  // A slash in an entry makes the folders before it; each file holds its entry's text as its
  // contents.
  std::vector<std::string> entries;  // made in this order; "name -> target" is a symbolic link
  std::string dos_name;              // below the case's folder
  std::string found;                 // the host path below it; empty when nothing matched
  std::string missing = "";          // when nothing matched: the name as it stands
  unsigned mode = 0755;              // of the case's folder, once its entries are made
};

// Every lookup through each way of learning the other spellings, and the
// choice between them, against the answers of the naming rule: the exact
// name, else the first in byte order of the spellings that differ only in
// ASCII case.
TEST(PathResolver, AskingAndListingGiveTheSameAnswers) {
  // Capitals sort before small letters in byte order, which decides the rows with several
  // spellings. For BULLETIN.NEW, BULLETIn.nEW comes before bULLETIN.NEW because B (0x42) is below
  // b (0x62) at the first byte, though it has more small letters. For READ.ME the first other
  // spelling changes the last letter alone: READ.Me.
  const std::vector<LookupCase> cases = {
      {"exact", {"A.TXT", "a.txt", "A.txt"}, "A.TXT", "A.TXT"},
      {"exact, in small letters", {"A.TXT", "a.txt"}, "a.txt", "a.txt"},
      {"another spelling", {"readme.Txt"}, "README.TXT", "readme.Txt"},
      {"the first in byte order of two, made in byte order", {"A.txt", "a.txt"}, "A.TXT", "A.txt"},
      {"the first in byte order of two, made the other way", {"a.txt", "A.txt"}, "A.TXT", "A.txt"},
      {"the first in byte order of every other spelling", testkit::other_spellings("READ.ME"),
       "READ.ME", "READ.Me"},
      {"the last spelling in byte order, alone", {"read.me"}, "READ.ME", "read.me"},
      {"a name of 11 letters, its last spelling", {"bulletin.new"}, "BULLETIN.NEW", "bulletin.new"},
      {"a name of 11 letters, two spellings",
       {"bulletin.new", "bULLETIN.NEW", "BULLETIn.nEW"},
       "BULLETIN.NEW",
       "BULLETIn.nEW"},
      {"no letters at all", {"1234.567"}, "1234.567", "1234.567"},
      {"high bytes stand as they are", {"caf\xe9.txt"}, "CAF\xe9.TXT", "caf\xe9.txt"},
      {"high bytes are no letters", {"CAF\xc9.TXT"}, "CAF\xe9.TXT", "", "CAF\xe9.TXT"},
      {"nothing of that name", {"OTHER.TXT", "NONE.TX"}, "NONE.TXT", "", "NONE.TXT"},
      {"a folder on the way", {"Sub/Inner.Txt"}, "SUB\\INNER.TXT", "Sub/Inner.Txt"},
      {"folders on the way, the first in byte order",
       {"sUB/X.TXT", "Sub/y.txt", "sub/Y.TXT"},
       "SUB\\Y.TXT",
       "Sub/y.txt"},
      {"a name ending in a dot", {"file", "FILE.TXT"}, "FILE.", "file"},
      {"a link that leads nowhere is an entry", {"link.txt -> nowhere"}, "LINK.TXT", "link.txt"},
      {"a folder that may be passed through but not read: the exact name only",
       {"readme.txt", "NOTE.TXT"},
       "README.TXT",
       "",
       "README.TXT",
       0311},
      {"a folder that may be passed through but not read: an exact name",
       {"readme.txt", "NOTE.TXT"},
       "NOTE.TXT",
       "NOTE.TXT",
       "",
       0311},
  };
  char pattern[] = "/tmp/morvalin-paths-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  std::string dos_root = "C:" + root;
  for (char& c : dos_root) c = c == '/' ? '\\' : c;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LookupCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string dir = root + "/case" + std::to_string(i);
    fs::create_directories(dir);
    for (const std::string& entry : c.entries) {
      const std::size_t arrow = entry.find(" -> ");
      if (arrow != std::string::npos) {
        // Four is the length of the arrow with its blanks: "link.txt -> nowhere" gives the link
        // link.txt and the target nowhere.
        fs::create_symlink(entry.substr(arrow + 4), dir + "/" + entry.substr(0, arrow));
        continue;
      }
      const fs::path path = dir + "/" + entry;
      fs::create_directories(path.parent_path());
      std::ofstream(path) << entry;
    }
    // Mode 0311 lets the owner enter the folder and reach a known name but not list it. Root may
    // list it all the same and would find readme.txt for README.TXT.
    if (c.mode != 0755 && ::geteuid() == 0) {
      std::printf("skipped \"%s\": root reads every folder\n", c.what);
      continue;
    }
    ::chmod(dir.c_str(), c.mode);
    const std::string dos_path = dos_root + "\\case" + std::to_string(i) + "\\" + c.dos_name;
    for (const Search search : {Search::asking, Search::listing, Search::cheaper}) {
      SCOPED_TRACE(search == Search::asking    ? "asking"
                   : search == Search::listing ? "listing"
                                               : "the cheaper");
      // A new resolver for each way keeps a listing made for one from answering another.
      PathResolver paths(search);
      HostPath target;
      ASSERT_EQ(outcome_name(paths.resolve(dos_path, target)), std::string("ok"));
      const bool exists = !c.found.empty();
      EXPECT_EQ(target.exists, exists);
      EXPECT_EQ(target.path, dir + "/" + (exists ? c.found : c.missing));
    }
  }
  // remove_all has to list a folder to empty it, which mode 0311 forbids.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ::chmod((root + "/case" + std::to_string(i)).c_str(), 0755);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace morvalin::posix
