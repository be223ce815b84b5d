#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/batch_folders.h"
#include "platform/posix/folder_index.h"
#include "platform/posix/host_paths.h"
#include "testkit/spellings.h"
#include "testkit/text_of.h"

namespace morvalin::posix {
namespace {

namespace fs = std::filesystem;

std::string text(Outcome outcome) {
  return outcome_name(outcome);
}

// A scratch folder of the test's own, removed with all it holds.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/morvalin-batch-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch folder");
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      ::chmod(entry.path().c_str(), 0755);
    }
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // A folder below the scratch folder, made with the given files in it.
  std::string folder(const std::string& name, const std::vector<std::string>& files = {}) const {
    const std::string path = root_ + "/" + name;
    fs::create_directories(path);
    for (const std::string& file : files) std::ofstream(path + "/" + file) << file;
    return path;
  }
  [[nodiscard]] const std::string& root() const { return root_; }

 private:
  std::string root_;
};

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The DOS path of a host path, on drive C of the program's own run.
std::string dos_path_of(const std::string& host_path) {
  std::string dos = "C:" + host_path;
  for (char& c : dos) c = c == '/' ? '\\' : c;
  return dos;
}

FolderKey key_of(BatchFolders& folders, const std::string& folder) {
  FolderKey key;
  HostError error;
  EXPECT_EQ(text(folders.identify(folder, key, error)), "ok") << folder;
  return key;
}

struct LookupCase {
  const char* what;
  std::vector<std::string> entries;
  std::string name;
  std::string found;  // what find_entry gives: the naming rule's answer, empty for none
};

// The batch's listing answers as the host's own lookups do: the exact name,
// else the first in byte order of the spellings that differ only in ASCII
// case, else none. find_entry gives the rule's answer for the name as it
// stands; a conversion's drive C resolves names (an empty extension's dot
// among them) as the program's own run does.
TEST(FolderIndex, AnswersLookupsByTheNamingRule) {
  const std::vector<LookupCase> cases = {
      {"exact", {"A.TXT", "a.txt", "A.txt"}, "A.TXT", "A.TXT"},
      {"exact, in small letters", {"A.TXT", "a.txt"}, "a.txt", "a.txt"},
      {"another spelling", {"readme.Txt"}, "README.TXT", "readme.Txt"},
      {"the first in byte order of several", {"a.txt", "a.TXT", "A.txt"}, "A.TXT", "A.txt"},
      {"the first in byte order of every other spelling", testkit::other_spellings("READ.ME"),
       "READ.ME", "READ.Me"},
      {"letters beside the bytes between the capitals and the small letters",
       {"x_a", "X[A", "x[a", "X`A"},
       "X[a",
       "X[A"},
      {"no letters at all", {"1234.567"}, "1234.567", "1234.567"},
      {"high bytes are no letters", {"CAF\xc9.TXT"}, "CAF\xe9.TXT", ""},
      {"none", {"OTHER.TXT", "NONE.TX", "NONE.TXTX"}, "NONE.TXT", ""},
      {"a name ending in a dot", {"file", "FILE.TXT"}, "FILE.", ""},
      {"a name ending in a dot, there with its dot", {"file", "FILE."}, "file.", "FILE."},
  };
  const Scratch scratch;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const LookupCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string dir = scratch.folder(testkit::text_of("case", i), c.entries);
    BatchFolders folders;
    std::string found = "unset";
    ASSERT_EQ(text(folders.find_entry(dir, c.name, found)), "ok");
    EXPECT_EQ(found, c.found);

    FolderIndex index;
    PathResolver listed(index, DriveRoot{dir + "/", key_of(folders, dir)}, std::nullopt);
    PathResolver asked;
    HostPath from_listing;
    HostPath from_host;
    ASSERT_EQ(text(listed.resolve("C:\\" + c.name, from_listing)), "ok");
    ASSERT_EQ(text(asked.resolve(dos_path_of(dir) + "\\" + c.name, from_host)), "ok");
    EXPECT_EQ(from_listing.path, dir + "/" + fs::path(from_host.path).filename().string());
    EXPECT_EQ(from_listing.exists, from_host.exists);
    EXPECT_TRUE(from_listing.listed.has_value());
    EXPECT_FALSE(from_host.listed.has_value());
    EXPECT_EQ(index.listings(), 1U);
  }
}

// A file one conversion creates is there for every other conversion of the
// folder, in any spelling, and gone for all once it is removed; the folder
// is listed once for them all.
TEST(BatchFolders, CreatesAndRemovalsAreSeenByEveryConversionOfTheFolder) {
  const Scratch scratch;
  const std::string dir = scratch.folder("in", {"IN.PCB"}) + "/";
  BatchFolders folders;
  const std::unique_ptr<ConversionFiles> first = folders.files_for(dir, "");
  const std::unique_ptr<ConversionFiles> second = folders.files_for(dir, "");
  Handle handle = -1;
  ASSERT_EQ(text(second->open("C:\\IN.NEW", OpenAccess::read, handle)), "file not found");

  ASSERT_EQ(text(first->create("C:\\IN.NEW", CreateMode::new_only, handle)), "ok");
  ASSERT_EQ(text(first->close(handle)), "ok");
  ASSERT_EQ(text(second->open("C:\\in.new", OpenAccess::read, handle)), "ok");
  EXPECT_EQ(text(second->close(handle)), "ok");
  EXPECT_EQ(text(second->create("C:\\In.New", CreateMode::new_only, handle)), "file exists");
  std::string found;
  ASSERT_EQ(text(folders.find_entry(dir, "in.NEW", found)), "ok");
  EXPECT_EQ(found, "IN.NEW");

  ASSERT_EQ(text(first->remove_created()), "ok");
  EXPECT_FALSE(fs::exists(dir + "IN.NEW"));
  EXPECT_EQ(text(second->open("C:\\IN.NEW", OpenAccess::read, handle)), "file not found");
  EXPECT_EQ(second->last_host_error().number, ENOENT);
  ASSERT_EQ(text(folders.find_entry(dir, "IN.NEW", found)), "ok");
  EXPECT_EQ(found, "");
  EXPECT_TRUE(fs::exists(dir + "IN.PCB"));
  EXPECT_EQ(folders.listings(), 1U);
}

// Restores the working directory a test changed.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

// Folders are told apart by what they are: two paths of one folder have one
// key and share one listing, and a create through one is seen through the
// other.
TEST(BatchFolders, TwoPathsOfOneFolderShareOneKeyAndOneListing) {
  const Scratch scratch;
  scratch.folder("a", {"X.PCB"});
  scratch.folder("b");
  const InFolder in_scratch(scratch.root());
  BatchFolders folders;
  EXPECT_EQ(key_of(folders, "a/"), key_of(folders, "./a/"));
  EXPECT_EQ(key_of(folders, "a/"), key_of(folders, "b/../a"));
  EXPECT_NE(key_of(folders, "a/"), key_of(folders, "b/"));
  EXPECT_EQ(key_of(folders, ""), key_of(folders, "./"));

  const std::unique_ptr<ConversionFiles> files = folders.files_for("a/", "");
  Handle handle = -1;
  ASSERT_EQ(text(files->create("C:\\X.NEW", CreateMode::new_only, handle)), "ok");
  ASSERT_EQ(text(files->close(handle)), "ok");
  std::string found;
  ASSERT_EQ(text(folders.find_entry("./a/", "x.new", found)), "ok");
  EXPECT_EQ(found, "X.NEW");
  ASSERT_EQ(text(folders.find_entry("./a", "x.pcb", found)), "ok");
  EXPECT_EQ(found, "X.PCB");
  EXPECT_EQ(folders.listings(), 1U);
}

// What identify says of a path that leads to no folder, with the host's
// own error.
TEST(BatchFolders, IdentifiesOnlyFolders) {
  const Scratch scratch;
  const std::string dir = scratch.folder("d", {"FILE.TXT"});
  struct Case {
    const char* what;
    std::string folder;
    const char* outcome;
    int error;
  };
  const std::vector<Case> cases = {
      {"a folder", dir, "ok", 0},
      {"a folder, with its slash", dir + "/", "ok", 0},
      {"the working folder", "", "ok", 0},
      {"a file", dir + "/FILE.TXT", "path not found", ENOTDIR},
      {"a file, with a slash", dir + "/FILE.TXT/", "path not found", ENOTDIR},
      {"nothing", dir + "/none/", "path not found", ENOENT},
  };
  BatchFolders folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderKey key;
    HostError error{-1, "unset"};
    EXPECT_EQ(text(folders.identify(c.folder, key, error)), c.outcome);
    EXPECT_EQ(error.number, c.error);
    EXPECT_EQ(error.text, c.error == 0 ? "" : std::strerror(c.error));
  }
  EXPECT_EQ(folders.split("a/b/NAME.TXT").folder, "a/b/");
  EXPECT_EQ(folders.split("a/b/NAME.TXT").name, "NAME.TXT");
  EXPECT_EQ(folders.split("NAME.TXT").folder, "");
  EXPECT_EQ(folders.split("NAME.TXT").name, "NAME.TXT");
  EXPECT_EQ(folders.split("/NAME").folder, "/");
  EXPECT_EQ(folders.split("a/").name, "");
}

// remove_created removes a file the conversion made only while its name
// still leads to it.
TEST(ConversionFiles, RemovesOnlyTheFilesItCreated) {
  struct Case {
    const char* what;
    bool renamed_over;  // another file renamed over the one created
  };
  for (const Case c :
       {Case{"nothing took the name", false}, Case{"another file took the name since", true}}) {
    SCOPED_TRACE(c.what);
    const Scratch scratch;
    const std::string dir = scratch.folder("out", {"KEPT.TXT", "OTHER"});
    BatchFolders folders;
    const std::unique_ptr<ConversionFiles> files = folders.files_for("", dir);
    Handle handle = -1;
    ASSERT_EQ(text(files->create("D:\\OUT.NEW", CreateMode::new_only, handle)), "ok");
    ASSERT_EQ(text(files->close(handle)), "ok");
    ASSERT_EQ(text(files->open("D:\\OUT.NEW", OpenAccess::write, handle)), "ok");
    ASSERT_EQ(text(files->close(handle)), "ok");
    if (c.renamed_over) fs::rename(dir + "/OTHER", dir + "/OUT.NEW");
    ASSERT_EQ(text(files->remove_created()), "ok");
    EXPECT_EQ(fs::exists(dir + "/OUT.NEW"), c.renamed_over);
    if (c.renamed_over) {
      EXPECT_EQ(contents(dir + "/OUT.NEW"), "OTHER");
    }
    EXPECT_EQ(contents(dir + "/KEPT.TXT"), "KEPT.TXT");
    std::string found;
    ASSERT_EQ(text(folders.find_entry(dir, "OUT.NEW", found)), "ok");
    EXPECT_EQ(found, c.renamed_over ? "OUT.NEW" : "");
  }
}

// The host's error of the last call that failed, and none when the outcome
// came from the program's own lookup.
TEST(ConversionFiles, KeepsTheHostErrorOfTheLastFailedCall) {
  struct Case {
    const char* what;
    const char* outcome;
    int error;
  };
  const std::vector<Case> cases = {
      {"a file that may not be read", "access denied", EACCES},
      {"a file removed behind the batch's back", "file not found", ENOENT},
      // Told by the index, without asking the host.
      {"a name the folder does not hold", "file not found", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error == EACCES && ::geteuid() == 0) {
      std::printf("skipped \"%s\": root may read every file\n", c.what);
      continue;
    }
    const Scratch scratch;
    const std::string dir = scratch.folder("in", {"IN.TXT", "SHUT.TXT", "GONE.TXT"});
    ::chmod((dir + "/SHUT.TXT").c_str(), 0);
    BatchFolders folders;
    const std::unique_ptr<ConversionFiles> files = folders.files_for(dir, "");
    Handle handle = -1;
    // The folder is listed at the first lookup, before the file goes.
    ASSERT_EQ(text(files->open("C:\\IN.TXT", OpenAccess::read, handle)), "ok");
    ::unlink((dir + "/GONE.TXT").c_str());
    const char* name = c.error == EACCES   ? "C:\\SHUT.TXT"
                       : c.error == ENOENT ? "C:\\GONE.TXT"
                                           : "C:\\NONE.TXT";
    Handle failed = -1;
    EXPECT_EQ(text(files->open(name, OpenAccess::read, failed)), c.outcome);
    // A call that succeeds after it leaves the error as it was.
    std::size_t count = 0;
    char byte = 0;
    ASSERT_EQ(text(files->read(handle, &byte, 1, count)), "ok");
    ASSERT_EQ(text(files->close(handle)), "ok");
    const HostError error = files->last_host_error();
    EXPECT_EQ(error.number, c.error);
    EXPECT_EQ(error.text, c.error == 0 ? "" : std::strerror(c.error));
  }
}

// A folder is listed once for all the lookups of a batch, whatever their
// answers.
TEST(BatchFolders, ListsAFolderOnceForAllItsLookups) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back(testkit::text_of("F", i, ".TXT"));
  const Scratch scratch;
  const std::string dir = scratch.folder("many", names);
  BatchFolders folders;
  for (int i = 0; i < 100; ++i) {
    const std::unique_ptr<ConversionFiles> files = folders.files_for(dir, "");
    Handle handle = -1;
    // Every other one is there, in another spelling.
    const std::string name = testkit::text_of("C:\\f", i * 20, ".txt");
    const Outcome outcome = files->open(name, OpenAccess::read, handle);
    EXPECT_EQ(text(outcome), i * 20 < 1000 ? "ok" : "file not found") << name;
    if (outcome == Outcome::ok) files->close(handle);
  }
  EXPECT_EQ(folders.listings(), 1U);
}

// Conversions on many threads create files in one folder at once; the
// listing holds every one of them.
TEST(BatchFolders, TakesCreatesFromManyThreadsAtOnce) {
  const Scratch scratch;
  const std::string dir = scratch.folder("busy", {"SEED.TXT"});
  BatchFolders folders;
  constexpr int threads = 8;
  constexpr int each = 50;
  std::vector<std::thread> running;
  std::vector<int> made(threads, 0);
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        const std::unique_ptr<ConversionFiles> files = folders.files_for(dir, "");
        Handle handle = -1;
        const std::string name = testkit::text_of("C:\\T", t, "_", i, ".NEW");
        if (files->create(name, CreateMode::new_only, handle) == Outcome::ok &&
            files->close(handle) == Outcome::ok) {
          ++made[t];
        }
      }
    });
  }
  for (std::thread& thread : running) thread.join();
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(made[t], each);
    for (int i = 0; i < each; ++i) {
      std::string found;
      const std::string name = testkit::text_of("t", t, "_", i, ".new");
      ASSERT_EQ(text(folders.find_entry(dir, name, found)), "ok");
      EXPECT_EQ(found, testkit::text_of("T", t, "_", i, ".NEW"));
    }
  }
  EXPECT_EQ(folders.listings(), 1U);
}

}  // namespace
}  // namespace morvalin::posix
