// The built program in a working folder with folders above it and a
// sibling that differs from it only in case, watched through inotify: how
// often each folder is opened as a directory (to learn the other spellings
// of a name not there exactly) in one run, and that nothing of the folders
// above the working folder, nor of its sibling, is touched for a name given
// relative to it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "testkit/console_bytes.h"

namespace morvalin::e2e {
namespace {

using Files = std::map<std::string, std::string>;

// What the kernel reports of a watched folder: the opens of the folder
// itself as a directory, and every event at all (on it or its entries, but
// for the entry that is watched as a folder of its own).
struct Seen {
  int opens = 0;
  int events = 0;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.opens << " opens, " << seen.events << " events";
}

// Folders watched through one inotify instance.
class FolderWatch {
 public:
  FolderWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] bool usable() const { return fd_ >= 0; }

  // Watches the folder at `path`, reported under `name`; the events of its
  // entry `own` (a folder watched by itself) are left out.
  bool watch(const std::string& path, const std::string& name, const std::string& own = "") {
    const int wd = inotify_add_watch(fd_, path.c_str(), IN_ALL_EVENTS | IN_ONLYDIR);
    if (wd < 0) return false;
    watched_[wd] = {name, own};
    seen_[name];
    return true;
  }

  // Takes every event queued so far (the kernel queues them as the calls
  // are made, so after the watched process has ended they are all there).
  std::map<std::string, Seen> seen() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got <= 0) break;
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + at, sizeof event);
        at += sizeof event + event.len;
        const auto watched = watched_.find(event.wd);
        if (watched == watched_.end()) continue;
        const char* entry = buffer.data() + at - event.len;
        if (event.len > 0 && entry == watched->second.own) continue;
        Seen& seen = seen_[watched->second.name];
        ++seen.events;
        // An event of the folder itself carries no entry name.
        if ((event.mask & IN_OPEN) != 0 && (event.mask & IN_ISDIR) != 0 && event.len == 0) {
          ++seen.opens;
        }
      }
    }
    return seen_;
  }

 private:
  struct Watched {
    std::string name;
    std::string own;
  };
  int fd_;
  std::map<int, Watched> watched_;
  std::map<std::string, Seen> seen_;
};

const std::string coded = "@X0FWelcome@X07 to the board\r\n";
const std::string plain = "Welcome to the board\r\n";

struct ListingCase {
  const char* what;
  Files files;  // in the working folder; every folder named in them is watched too
  std::string argument;
  bool overwrite = false;  // the run ends with the overwrite refusal
  // The opens of each folder of the working folder's tree ("" is the
  // working folder itself); a folder not named is never opened.
  std::map<std::string, int> opens;
};

// Every lookup asks the folder afresh: the input's, the guard's, the
// create's and the look right after the create (cheap in a folder this
// small), and the check at the close when a folder on the way is not there
// exactly; a name there exactly opens no folder.
TEST(FolderListing, AFolderIsOpenedAtEachLookupOfANameNotThereExactlyOnly) {
  const std::vector<ListingCase> cases = {
      {"names exact, new output", {{"BULL.TXT", coded}}, "BULL.TXT", false, {{"", 3}}},
      {"names exact, output exists",
       {{"BULL.TXT", coded}, {"BULL.NEW", "old"}},
       "BULL.TXT",
       true,
       {}},
      {"input in small letters", {{"bull.txt", coded}}, "BULL.TXT", false, {{"", 4}}},
      {"input and output in small letters",
       {{"bull.txt", coded}, {"bull.new", "old"}},
       "bull.txt",
       true,
       {{"", 1}}},
      {"in a subfolder, exact", {{"SUB/BULL.TXT", coded}}, "SUB\\BULL.TXT", false, {{"SUB", 3}}},
      {"in a subfolder, small letters",
       {{"sub/bull.txt", coded}},
       "SUB\\BULL.TXT",
       false,
       {{"", 4}, {"sub", 4}}},
      {"in a subfolder, output exists exactly",
       {{"SUB/BULL.TXT", coded}, {"SUB/BULL.NEW", "old"}},
       "SUB\\BULL.TXT",
       true,
       {}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // above/T/Work is the working folder; above/T/WORK its sibling, which
    // holds the same names with other bytes.
    ScratchDir dir;
    dir.make_dir("T/Work");
    dir.make_dir("T/WORK");
    std::vector<std::string> folders = {""};
    for (const auto& [name, bytes] : c.files) {
      dir.write("T/Work/" + name, bytes);
      dir.write("T/WORK/" + name, "the sibling's " + bytes);
      const std::size_t slash = name.find('/');
      if (slash != std::string::npos) folders.push_back(name.substr(0, slash));
    }
    const std::string work = dir.path() + "/T/Work";

    FolderWatch watch;
    if (!watch.usable()) GTEST_SKIP() << "no inotify on this host: " << std::strerror(errno);
    ASSERT_TRUE(watch.watch(dir.path(), "above"));
    ASSERT_TRUE(watch.watch(dir.path() + "/T", "above/T", "Work"));
    ASSERT_TRUE(watch.watch(dir.path() + "/T/WORK", "sibling"));
    for (const std::string& folder : folders) {
      ASSERT_TRUE(watch.watch(folder.empty() ? work : work + "/" + folder, folder));
    }

    const RunResult run = run_program(work, {c.argument});
    std::map<std::string, Seen> seen = watch.seen();

    std::string base = c.argument.substr(0, c.argument.find('.'));
    for (char& letter : base) letter = static_cast<char>(std::toupper(letter));
    EXPECT_EQ(run.console,
              expected::banner + (c.overwrite ? expected::overwrite(base) : expected::success));
    for (const std::string& folder : folders) {
      const auto expected = c.opens.find(folder);
      EXPECT_EQ(seen[folder].opens, expected == c.opens.end() ? 0 : expected->second)
          << "folder \"" << folder << "\"";
    }
    // The folders above are passed over, and the sibling is never reached.
    EXPECT_EQ(seen["above"], Seen{}) << "above";
    EXPECT_EQ(seen["above/T"], Seen{}) << "above/T";
    EXPECT_EQ(seen["sibling"], Seen{}) << "sibling";

    Files left = c.files;
    if (!c.overwrite) {
      // BULL.NEW, beside the input.
      const std::string input = c.files.begin()->first;
      left[input.substr(0, input.rfind('/') + 1) + "BULL.NEW"] = plain;
    }
    Files expected_files;
    for (const auto& [name, bytes] : left) expected_files["T/Work/" + name] = bytes;
    for (const auto& [name, bytes] : c.files)
      expected_files["T/WORK/" + name] = "the sibling's " + bytes;
    EXPECT_EQ(dir.files(), expected_files);
  }
}

// What one run under strace asked of the host's folders: the listings
// (getdents64 calls) of the run's folder, and the asks (stat calls) of each
// name, by the name in capitals. Only the folder's own listings count: an
// emulator that runs the program lists folders of the host's for itself.
struct Asked {
  int listings = 0;  // getdents64 calls
  int ended = 0;     // of them, those that found the end: one a listing
  std::map<std::string, int> asks;
};

Asked asked_by_run(const std::string& dir, const std::string& argument) {
  const std::string log = dir + "/.strace";
  std::string command = "cd '" + dir + "' && strace -f -qq -y -o .strace " +
                        "-e trace=getdents64,newfstatat,fstatat64,statx,stat,lstat,stat64,lstat64";
  for (const std::string& word : program_command(program_path())) command += " '" + word + "'";
  command += " " + argument + " >/dev/null";
  Asked asked;
  // The program's own status is not looked at: the log says what it asked.
  [[maybe_unused]] const int status = std::system(command.c_str());
  std::ifstream lines(log);
  if (!lines) {
    asked.listings = -1;
    return asked;
  }
  // strace -y names the folder of each descriptor: getdents64(3</path>, ...
  char* resolved = ::realpath(dir.c_str(), nullptr);
  std::string this_folder = "<";
  this_folder.append(resolved != nullptr ? resolved : dir.c_str()).append(">");
  std::free(resolved);
  for (std::string line; std::getline(lines, line);) {
    if (const std::size_t at = line.find("getdents64("); at != std::string::npos) {
      const std::size_t folder = line.find('<', at);
      if (folder != std::string::npos &&
          line.compare(folder, this_folder.size(), this_folder) == 0) {
        ++asked.listings;
        asked.ended += line.ends_with(" = 0") ? 1 : 0;
      }
      continue;
    }
    const std::size_t open = line.find('"');
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    std::string path = line.substr(open + 1, close - open - 1);
    std::string name = path.substr(path.rfind('/') + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ++asked.asks[name];
  }
  ::unlink(log.c_str());
  return asked;
}

// A run in a large folder lists nothing: a name there exactly costs one ask
// at each lookup, and one that is not at most 2^letters: the input's one
// lookup, the output's at the guard, the create, the look after it and the
// close.
TEST(FolderListing, ARunInALargeFolderListsNothingAndAsksAtMostEachSpelling) {
  if (const std::string why = why_strace_cannot_count(); !why.empty()) GTEST_SKIP() << why;
  // Large enough that a name of 11 letters is asked for, not looked for in
  // a listing, on ext4 and on tmpfs alike.
  constexpr int entries = 50000;
  ScratchDir dir;
  for (int i = 0; i < entries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "F%07d.TXT" : "f%07d.txt", i);
    const int fd = ::open((dir.path() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  const struct {
    const char* what;
    Files files;
    std::string argument;
    std::map<std::string, int> most_asks;  // by the name in capitals
  } cases[] = {
      {"input and output there exactly",
       {{"QWERTYUI.TXT", coded}, {"QWERTYUI.NEW", "old"}},
       "QWERTYUI.TXT",
       {{"QWERTYUI.TXT", 0}, {"QWERTYUI.NEW", 1}}},
      {"input there exactly, 11 letters",
       {{"QWERTYUI.TXT", coded}},
       "QWERTYUI.TXT",
       {{"QWERTYUI.TXT", 1}, {"QWERTYUI.NEW", 4 * 2048}}},
      {"input in small letters, 11 letters",
       {{"qwertyui.txt", coded}},
       "QWERTYUI.TXT",
       {{"QWERTYUI.TXT", 2048}, {"QWERTYUI.NEW", 4 * 2048}}},
      {"input in small letters, 4 letters",
       {{"f9999999.txt", coded}},
       "F9999999.TXT",
       {{"F9999999.TXT", 16}, {"F9999999.NEW", 4 * 16}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const Asked asked = asked_by_run(dir.path(), c.argument);
    ASSERT_NE(asked.listings, -1) << "the run under strace failed";
    EXPECT_EQ(asked.listings, 0);
    for (const auto& [name, most] : c.most_asks) {
      const auto made = asked.asks.find(name);
      EXPECT_LE(made == asked.asks.end() ? 0 : made->second, most) << name;
    }
    for (const auto& [name, bytes] : c.files) ::unlink((dir.path() + "/" + name).c_str());
    std::string output = c.argument.substr(0, c.argument.find('.')) + ".NEW";
    ::unlink((dir.path() + "/" + output).c_str());
  }
}

// In a small folder, where a listing costs less than asking for the
// spellings of a name of many letters, the folder is listed for the input
// not there exactly, at the guard and right before the create; right after
// the create it is asked for the spellings where they are few, and never
// listed.
TEST(FolderListing, ASmallFolderIsNotListedRightAfterTheCreate) {
  if (const std::string why = why_strace_cannot_count(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* what;
    std::string input;
    std::string argument;
    int listings;
    std::map<std::string, int> asks;  // by the name in capitals
  } cases[] = {
      // The output's exact name at the guard, the create and the check at
      // the close (twice: its lookup, then the entry it leads to); 2,047
      // other spellings are too many to ask for after the create.
      {"11 letters, input exact", "QWERTYUI.TXT", "QWERTYUI.TXT", 2, {{"QWERTYUI.NEW", 4}}},
      {"11 letters, input in small letters",
       "qwertyui.txt",
       "QWERTYUI.TXT",
       3,
       {{"QWERTYUI.NEW", 4}}},
      // After the create, the 127 other spellings of 7 letters besides.
      {"7 letters, input exact", "BULL.TXT", "BULL.TXT", 2, {{"BULL.NEW", 4 + 127}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write(c.input, coded);
    dir.write("OTHER.TXT", coded);
    const Asked asked = asked_by_run(dir.path(), c.argument);
    ASSERT_NE(asked.listings, -1) << "the run under strace failed";
    EXPECT_EQ(asked.ended, c.listings);
    for (const auto& [name, count] : c.asks) {
      const auto made = asked.asks.find(name);
      EXPECT_EQ(made == asked.asks.end() ? 0 : made->second, count) << name;
    }
    const std::string output = c.argument.substr(0, c.argument.find('.')) + ".NEW";
    EXPECT_EQ(dir.files(), (Files{{c.input, coded}, {"OTHER.TXT", coded}, {output, plain}}));
  }
}

// A folder that ignores case itself (the casefold attribute) answers the
// exact ask: a run there asks for nothing but the names as shaped, and
// lists nothing.
TEST(FolderListing, AFolderThatIgnoresCaseIsAskedForTheExactNameOnly) {
  if (const std::string why = why_strace_cannot_count(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir dir;
  dir.make_dir("Fold");
  const std::string folder = dir.path() + "/Fold";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  bool folded = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_CASEFOLD_FL;
  folded = folded && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  const int error = errno;
  ::close(fd);
  if (!folded) {
    GTEST_SKIP() << "the file system here cannot make a folder that ignores case: "
                 << std::strerror(error);
  }
  dir.write("Fold/bull.txt", coded);
  Asked asked = asked_by_run(folder, "BULL.TXT");
  ASSERT_NE(asked.listings, -1) << "the run under strace failed";
  EXPECT_EQ(asked.listings, 0);
  // The input's lookup and open; the output's guard, create and close.
  EXPECT_LE(asked.asks["BULL.TXT"], 2);
  EXPECT_LE(asked.asks["BULL.NEW"], 4);
  EXPECT_EQ(dir.files(), (Files{{"Fold/bull.txt", coded}, {"Fold/BULL.NEW", plain}}));
}

}  // namespace
}  // namespace morvalin::e2e
