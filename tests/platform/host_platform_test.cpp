/*
 * Drives the POSIX host through its files, console and process interfaces and checks the effects
 * on real files, pipes and terminals. The fixture gives each test a scratch directory, one
 * platform object and helpers that turn short names into host or DOS paths. Whatever changes user
 * ids, limits or standard streams, or might block, runs in a forked child that sends back one
 * text, which the parent compares as a whole or takes as a reason to skip. Several tests turn on
 * the descriptor that the host files keep between the close of a created file and its next opening
 * for writing, so the order of their calls matters.
 */
#include "platform/posix/host_platform.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testkit/child_process.h"
#include "testkit/spellings.h"
#include "testkit/terminal_settings.h"

namespace morvalin {
namespace {

using testkit::same_settings;

namespace fs = std::filesystem;

// With the program name alone the command line is empty; for platforms whose arguments do not
// matter.
const char* const kProgramOnly[] = {"morvalin"};

// Gives an outcome as a string, so that a failed comparison prints names and a child's report can
// carry them.
std::string text(Outcome outcome) {
  return outcome_name(outcome);
}

// Runs body in a forked child and returns what it reports. An alarm ends a
// child that hangs, so that a blocking call fails the test instead of
// stopping the suite; a child that dies says so in the text.
std::string in_child(const std::function<std::string()>& body) {
  // The text is written only once body has returned, so a child that dies inside it reports
  // nothing but how it ended: one stopped by the alarm on Linux gives "<killed by signal 14>".
  const testkit::ChildResult child = testkit::run_child([&](int output) {
    alarm(5);
    testkit::write_all(output, body());
  });
  if (child.signal != 0)
    return child.output + "<killed by signal " + std::to_string(child.signal) + ">";
  if (child.status != 0) return child.output + "<exit " + std::to_string(child.status) + ">";
  return child.output;
}

// Makes a pseudo-terminal; the slave's path, or empty when the host has none.
struct Pty {
  // Stays -1 when no pseudo-terminal could be had, which callers test before anything else.
  // Otherwise the caller owns the descriptor.
  int master = -1;
  std::string slave;
};

Pty open_pty() {
  Pty pty;
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  pty.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0) return pty;
  if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 || ptsname(pty.master) == nullptr) {
    ::close(pty.master);
    pty.master = -1;
    return pty;
  }
  // ptsname returns a buffer that a later call may overwrite, so the path is copied at once.
  pty.slave = ptsname(pty.master);
  return pty;
}

// The DOS path of a host path: drive C is the host's root.
std::string dos_path_of(const std::string& host_path) {
  // For example, /tmp/x/A.TXT becomes C:\tmp\x\A.TXT; the letters keep their case.
  std::string dos = "C:" + host_path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

// Each test works in a directory of its own under /tmp.
class HostPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so the pattern must be an array of its own
    // and not a literal.
    char pattern[] = "/tmp/morvalin-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // With an error code the removal does not throw, so leftovers cannot fail a test that is
    // already over.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  [[nodiscard]] std::string host(const std::string& name) const { return root_ + "/" + name; }
  // The DOS path of a name inside the test's directory.
  [[nodiscard]] std::string dos(const std::string& name) const {
    return dos_path_of(root_) + "\\" + name;
  }

  // Makes the folders on the way first, and replaces a file already there. The stream is a
  // temporary, so the bytes have reached the file when the call returns.
  void put(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(host(name)).parent_path());
    std::ofstream(host(name), std::ios::binary) << bytes;
  }

  // A file that cannot be opened gives no value, so a comparison with "" holds only for a file
  // that is there and empty.
  [[nodiscard]] std::optional<std::string> contents(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The names in a directory of the test's directory, sorted.
  [[nodiscard]] std::vector<std::string> entries(const std::string& name = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(name.empty() ? root_ : host(name))) {
      names.push_back(entry.path().filename().string());
    }
    // The host lists a directory in no fixed order; sorting lets tests compare whole lists,
    // capitals before small letters.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens a DOS path for reading and gives its whole contents, or the outcome
  // that stopped it.
  std::string read_through_platform(const std::string& path) {
    // A failure appears in the text in angle brackets: alone when the open failed, after the bytes
    // already read when a read failed. The data ends at a read that is ok with a count of 0, so
    // longer files take several rounds of the 64-byte buffer.
    Handle handle = -1;
    if (Outcome outcome = platform_.files().open(path, OpenAccess::read, handle);
        outcome != Outcome::ok) {
      return "<" + text(outcome) + ">";
    }
    std::string bytes;
    char buffer[64];
    std::size_t count = 0;
    Outcome outcome = Outcome::ok;
    while ((outcome = platform_.files().read(handle, buffer, sizeof buffer, count)) ==
               Outcome::ok &&
           count > 0) {
      bytes.append(buffer, count);
    }
    platform_.files().close(handle);
    if (outcome != Outcome::ok) bytes += "<" + text(outcome) + ">";
    return bytes;
  }

  // Gives the outcome and the count together, such as "ok 3". A write that falls short is still ok
  // and shows only in the number.
  std::string write_through_platform(Handle handle, const std::string& bytes) {
    std::size_t written = 0;
    const Outcome outcome = platform_.files().write(handle, bytes.data(), bytes.size(), written);
    return text(outcome) + " " + std::to_string(written);
  }

  // Host files, each holding its own name, made in the order given; then the
  // contents of what the DOS name opens.
  struct NameCase {
    // Paths below the case's folder, with slashes; the folders in them are made as needed.
    std::vector<std::string> files;
    std::string dos_name;
    // The expected contents, which are also the path of the file that should have been opened, or
    // an outcome in angle brackets.
    std::string opens;
  };

  void check_names(const std::vector<NameCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // A folder for each case keeps the names of one from matching in another.
      const std::string dir = "case" + std::to_string(i);
      for (const std::string& file : cases[i].files) put(dir + "/" + file, file);
      EXPECT_EQ(read_through_platform(dos(dir + "\\" + cases[i].dos_name)), cases[i].opens)
          << cases[i].dos_name;
    }
  }

  // The host path of the test's directory, with no slash at its end.
  std::string root_;
  // One platform serves the whole test, so what it keeps between calls, such as a folder's listing
  // or a created file's descriptor, carries over from one step to the next.
  posix::HostPlatform platform_{1, kProgramOnly};
};

TEST_F(HostPlatformTest, NamesMatchWithoutRegardToCaseAndAlwaysTheSameEntry) {
  // Where no spelling is exact, byte order decides: A.txt comes before a.txt because A is 0x41 and
  // a is 0x61. The same rule picks Sub over sub for the folder SUB, even though X.TXT is in both.
  check_names({
      {{"A.TXT", "a.txt", "A.txt"}, "A.TXT", "A.TXT"},
      {{"A.TXT", "a.txt", "A.txt"}, "a.txt", "a.txt"},
      // No exact match: the first name in byte order, whatever the order of making.
      {{"a.txt", "A.txt"}, "A.TXT", "A.txt"},
      {{"A.txt", "a.txt"}, "A.TXT", "A.txt"},
      {{"readme.Txt"}, "README.TXT", "readme.Txt"},
      {testkit::other_spellings("READ.ME"), "READ.ME", "READ.Me"},
      // Directories on the way are matched the same way.
      {{"Sub/Inner.Txt"}, "SUB\\INNER.TXT", "Sub/Inner.Txt"},
      {{"sub/X.TXT", "Sub/X.TXT"}, "SUB\\X.TXT", "Sub/X.TXT"},
      // Slashes and doubled separators.
      {{"Sub/Inner.Txt"}, "SUB/INNER.TXT", "Sub/Inner.Txt"},
      {{"Sub/Inner.Txt"}, "SUB\\\\INNER.TXT", "Sub/Inner.Txt"},
  });
}

TEST_F(HostPlatformTest, ANameEndingInADotHasNoExtension) {
  // FILE. means FILE without an extension, so it matches file and leaves FILE.TXT alone. An exact
  // name is tried with its dot first: with both data. and data there, data. opens the former.
  check_names({
      {{"FILE"}, "FILE.", "FILE"},
      {{"file", "FILE.TXT"}, "FILE.", "file"},
      {{"Dir/Note"}, "DIR.\\NOTE.", "Dir/Note"},
      // A host name that really ends in a dot is still reached by that name.
      {{"data.", "data"}, "data.", "data."},
  });
}

// A folder listed once is not listed again in the run: the names the run
// creates in it afterwards are found in the listing kept, in any case.
TEST_F(HostPlatformTest, ANameTheRunCreatesIsFoundInTheKeptListing) {
  put("Dir/old.txt", "old");
  Handle handle = -1;
  // The first lookup of a name not there exactly lists the folder.
  EXPECT_EQ(read_through_platform(dos("DIR\\OLD.TXT")), "old");
  ASSERT_EQ(text(platform_.files().create(dos("DIR\\MADE.NEW"), CreateMode::new_only, handle)),
            "ok");
  EXPECT_EQ(write_through_platform(handle, "made"), "ok 4");
  EXPECT_EQ(text(platform_.files().close(handle)), "ok");
  ASSERT_EQ(text(platform_.files().open(dos("DIR\\MADE.NEW"), OpenAccess::write, handle)), "ok");
  EXPECT_EQ(text(platform_.files().close(handle)), "ok");
  EXPECT_EQ(read_through_platform(dos("dir\\made.new")), "made");
  EXPECT_EQ(text(platform_.files().create(dos("dir\\Made.New"), CreateMode::new_only, handle)),
            "file exists");
  // The refused create has left no Made.New beside the file already there.
  EXPECT_EQ(entries("Dir"), (std::vector<std::string>{"MADE.NEW", "old.txt"}));
}

// A path that begins with the working directory as the host reports it is
// taken from the working directory itself; any other spelling of it is
// walked down from the root, where an exact name wins.
TEST_F(HostPlatformTest, APathUnderTheWorkingDirectoryStartsThere) {
  // Work and WORK differ only in case and each file names its place, so the text read back tells
  // which folder the path went through.
  put("Work/X.TXT", "work");
  put("WORK/X.TXT", "sibling");
  put("Other/X.TXT", "other");
  // The working directory belongs to the whole process, so it is changed in the child only.
  const std::string report = in_child([&] {
    std::string said;
    std::string reported;
    if (chdir(host("Work").c_str()) != 0 ||
        platform_.files().current_directory('C', reported) != Outcome::ok) {
      return std::string("no working directory");
    }
    // current_directory reports neither the drive and root in front nor a separator at the end;
    // both are added here.
    const std::string shaped = "C:\\" + reported + "\\";
    std::string upper = shaped;
    // toupper is defined only for values an unsigned char can hold, hence the inner cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
      const char* what;
      std::string path;
    } cases[] = {
        {"as shaped", shaped + "X.TXT"},
        {"with a slash after it", shaped.substr(0, shaped.size() - 1) + "/X.TXT"},
        {"in capitals", upper + "X.TXT"},
        {"through the parent", shaped + "..\\Other\\X.TXT"},
    };
    for (const auto& c : cases)
      said += std::string(c.what) + ": " + read_through_platform(c.path) + "\n";
    // The same path no longer begins with the working directory and is walked from the root to
    // Work. A prefix remembered from before the change would read X.TXT in Other and say "other".
    if (chdir(host("Other").c_str()) != 0) return said + "no other folder";
    said += "after a change of folder: " + read_through_platform(shaped + "X.TXT") + "\n";
    return said;
  });
  EXPECT_EQ(report,
            "as shaped: work\n"
            "with a slash after it: work\n"
            "in capitals: sibling\n"
            "through the parent: other\n"
            "after a change of folder: work\n");
}

TEST_F(HostPlatformTest, ADirectoryIsNotAFile) {
  fs::create_directory(host("Dir"));
  Handle handle = -1;
  EXPECT_EQ(text(platform_.files().open(dos("DIR"), OpenAccess::read, handle)), "access denied");
  EXPECT_EQ(text(platform_.files().open(dos("DIR"), OpenAccess::write, handle)), "access denied");
  EXPECT_EQ(text(platform_.files().open("C:\\", OpenAccess::read, handle)), "access denied");
  // Both modes refuse a directory, but replace says access denied while new_only says only that
  // the name is taken.
  EXPECT_EQ(text(platform_.files().create(dos("DIR"), CreateMode::replace, handle)),
            "access denied");
  EXPECT_EQ(text(platform_.files().create(dos("DIR"), CreateMode::new_only, handle)),
            "file exists");
  EXPECT_TRUE(fs::is_directory(host("Dir")));
  // Nothing was made beside the directory under the DOS spelling DIR.
  EXPECT_EQ(entries(), std::vector<std::string>{"Dir"});
}

TEST_F(HostPlatformTest, AFifoOpensWithoutWaitingForItsOtherEnd) {
  ASSERT_EQ(mkfifo(host("pipe").c_str(), 0666), 0);
  // An ordinary open of a fifo waits until its other end is opened too. In the child such a wait
  // ends with the alarm and shows in the report.
  const std::string report = in_child([&] {
    Handle handle = -1;
    std::string said = "write with no reader: " +
                       text(platform_.files().open(dos("PIPE"), OpenAccess::write, handle)) + "\n";
    said += "replace with no reader: " +
            text(platform_.files().create(dos("PIPE"), CreateMode::replace, handle)) + "\n";
    said += "read: " + text(platform_.files().open(dos("PIPE"), OpenAccess::read, handle)) + "\n";
    // The open must not wait, but the handle it gives must not stay non-blocking either, or a
    // later read with no data yet would fail instead of waiting. A 0 here means the flag is off.
    said += "non-blocking: " + std::to_string(fcntl(handle, F_GETFL) & O_NONBLOCK) + "\n";
    // Starts as the wrong answer, so that "no" can only come from the call.
    bool device = true;
    const Outcome asked = platform_.files().is_character_device(handle, device);
    said += "device: " + text(asked) + " " + (device ? "yes" : "no") + "\n";
    char byte = 0;
    // No writer has the fifo open, so the read meets the end of the data at once: ok with a count
    // of 0, which replaces the 99.
    std::size_t count = 99;
    const Outcome read = platform_.files().read(handle, &byte, 1, count);
    said += "data: " + text(read) + " " + std::to_string(count) + "\n";
    return said;
  });
  EXPECT_EQ(report,
            "write with no reader: device not ready\n"
            "replace with no reader: device not ready\n"
            "read: ok\n"
            "non-blocking: 0\n"
            "device: ok no\n"
            "data: ok 0\n");
}

TEST_F(HostPlatformTest, MissingPathsFilesAndDrives) {
  put("PLAIN.TXT", "x");
  struct Case {
    std::string path;
    Outcome open_read, open_write, create_new;
  };
  // Longer than the 255 bytes that common Linux file systems allow for a name. Opening it reports
  // a missing file, while creating it reports a missing path.
  const std::string too_long(300, 'X');
  const std::vector<Case> cases = {
      {dos("NODIR\\A.TXT"), Outcome::path_not_found, Outcome::path_not_found,
       Outcome::path_not_found},
      {dos("NOFILE.TXT"), Outcome::file_not_found, Outcome::file_not_found, Outcome::ok},
      {dos("PLAIN.TXT\\A.TXT"), Outcome::path_not_found, Outcome::path_not_found,
       Outcome::path_not_found},
      {dos(too_long), Outcome::file_not_found, Outcome::file_not_found, Outcome::path_not_found},
      {"D:" + dos("PLAIN.TXT").substr(2), Outcome::path_not_found, Outcome::path_not_found,
       Outcome::path_not_found},
  };
  // The two opens come before the create, because the create succeeds for NOFILE.TXT and would
  // turn both answers into ok.
  for (const Case& c : cases) {
    Handle handle = -1;
    EXPECT_EQ(text(platform_.files().open(c.path, OpenAccess::read, handle)), text(c.open_read))
        << c.path;
    EXPECT_EQ(text(platform_.files().open(c.path, OpenAccess::write, handle)), text(c.open_write))
        << c.path;
    const Outcome created = platform_.files().create(c.path, CreateMode::new_only, handle);
    EXPECT_EQ(text(created), text(c.create_new)) << c.path;
    if (created == Outcome::ok) platform_.files().close(handle);
  }
  // Of all the creates only one made a file, and the failed ones left nothing behind.
  EXPECT_EQ(entries(), (std::vector<std::string>{"NOFILE.TXT", "PLAIN.TXT"}));
}

TEST_F(HostPlatformTest, CurrentDirectoryOfDriveC) {
  fs::create_directory(host("Work"));
  put("Work/file.txt", "here");
  // This test changes the working directory of the test process itself. It keeps the answers, goes
  // back, and only then checks them, so that a failed expectation does not leave later tests in
  // another directory.
  const fs::path saved = fs::current_path();
  // A refused drive must leave the caller's string as it was.
  std::string directory = "unchanged";
  EXPECT_EQ(text(platform_.files().current_directory('D', directory)), "invalid drive");
  EXPECT_EQ(directory, "unchanged");

  ASSERT_EQ(chdir(host("Work").c_str()), 0);
  const Outcome in_work = platform_.files().current_directory('C', directory);
  const std::string work = directory;
  ASSERT_EQ(chdir("/"), 0);
  const Outcome at_root = platform_.files().current_directory('C', directory);
  fs::current_path(saved);

  EXPECT_EQ(text(in_work), "ok");
  // The report has no "C:\" in front, so three characters are cut from the full DOS path. At the
  // host's root nothing is left, and the report is empty.
  EXPECT_EQ(work, dos_path_of(host("Work")).substr(3));
  // What it reports leads back to the same directory.
  EXPECT_EQ(read_through_platform("C:\\" + work + "\\FILE.TXT"), "here");
  EXPECT_EQ(text(at_root), "ok");
  EXPECT_EQ(directory, "");
}

TEST_F(HostPlatformTest, AReadOnlyFileIsNotOpenedForWritingNorReplaced) {
  put("RO.TXT", "keep these bytes");
  ASSERT_EQ(chmod(host("RO.TXT").c_str(), 0444), 0);
  // mkdtemp makes the directory with mode 0700, which the unprivileged user of the child could not
  // enter.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  // Permissions do not hold for root: the refusals are asked for as an
  // unprivileged user.
  const std::string report = in_child([&]() -> std::string {
    // The groups go first and the user id last: once the user id is given up, the process may no
    // longer change its groups.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      return "skip: cannot drop privileges";
    }
    // Asks the host directly whether the mode holds here. If it grants writing anyway, the
    // platform has no refusal to pass on.
    const int probe = ::open(host("RO.TXT").c_str(), O_WRONLY);
    if (probe >= 0) return "skip: the host grants writing anyway";
    Handle handle = -1;
    std::string said =
        "open write: " + text(platform_.files().open(dos("RO.TXT"), OpenAccess::write, handle)) +
        "\n";
    said += "create replace: " +
            text(platform_.files().create(dos("RO.TXT"), CreateMode::replace, handle)) + "\n";
    said += "read: " + read_through_platform(dos("RO.TXT")) + "\n";
    return said;
  });
  if (report.rfind("skip", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report,
            "open write: access denied\n"
            "create replace: access denied\n"
            "read: keep these bytes\n");
  // A replace that cut the file before finding out that it may not write would leave it empty.
  EXPECT_EQ(contents("RO.TXT"), "keep these bytes");
}

TEST_F(HostPlatformTest, RunningOutOfHandles) {
  put("A.TXT", "a");
  const std::string report = in_child([&] {
    const auto open_and_create = [&] {
      // Both handles are closed by the host's own call, not through the platform, whose close
      // would keep the created file's descriptor. The second round therefore starts with as many
      // free descriptors as the first. Where an open failed the handle is still -1, and closing
      // that does nothing.
      Handle read = -1;
      Handle created = -1;
      std::string said = text(platform_.files().open(dos("A.TXT"), OpenAccess::read, read)) +
                         " / " +
                         text(platform_.files().create(dos("B.TXT"), CreateMode::replace, created));
      ::close(read);
      ::close(created);
      return said;
    };
    // The same calls first with descriptors to spare: a sanitizer's runtime
    // checks the type behind a call the first time it meets it, and needs a
    // descriptor of its own to do so, which it cannot have below.
    const std::string with_room = open_and_create();
    // open gives the lowest free number, and the limit is one above the highest number allowed. If
    // 3 is the lowest free, a limit of 3 allows 0 to 2, which are all taken, so the next open
    // fails. The limit is lowered in the child only.
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ::close(lowest_free);
    const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    setrlimit(RLIMIT_NOFILE, &limit);
    return with_room + "\n" + open_and_create();
  });
  EXPECT_EQ(report, "ok / ok\ntoo many open files / too many open files");
}

// How many descriptors of this process are open on the host file at `path`
// (by whatever name they reached it).
int descriptors_on(const std::string& path) {
  // Device and inode together identify a file whatever its name, so a descriptor still counts
  // after the name it was opened by has been taken over. Gives -1 when path leads to nothing,
  // which keeps a missing file apart from one that nobody has open.
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return -1;
  int count = 0;
  // Each entry is a link to what the descriptor is open on, and stat follows it. The iterator's
  // own descriptor is listed too, but it is open on the directory and does not match.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat open {};
    if (stat(entry.path().c_str(), &open) == 0 && open.st_dev == file.st_dev &&
        open.st_ino == file.st_ino) {
      ++count;
    }
  }
  return count;
}

// The name of a created file taken over at a moment between its create and
// the close of its handle for writing, the way another process could take
// it. The run still writes into the file it created, and only there; the
// close reports access denied, and whatever has the name is left as it was.
TEST_F(HostPlatformTest, ACreatedFileWhoseNameIsTakenOverFailsItsClose) {
  // The gaps in the sequence create, close, open for writing, write, close: after the first close,
  // after the opening, and after the write.
  enum class Moment { before_reopen, before_write, before_close };
  const struct {
    std::string what;
    // Gives the name of the created file to something else; other is the host path of the file
    // that must come to no harm.
    std::function<void(const std::string& other, const std::string& name)> take;
  } takings[] = {
      {"symbolic link to a file outside the folder",
       [](const std::string& other, const std::string& name) {
         // symlink refuses a name that exists, so the link is made under a spare name and renamed
         // over the created file, which replaces it in one step. The hard link below goes the same
         // way.
         ASSERT_EQ(symlink(other.c_str(), (name + ".tmp").c_str()), 0);
         ASSERT_EQ(rename((name + ".tmp").c_str(), name.c_str()), 0);
       }},
      {"hard link to another file",
       [](const std::string& other, const std::string& name) {
         ASSERT_EQ(link(other.c_str(), (name + ".tmp").c_str()), 0);
         ASSERT_EQ(rename((name + ".tmp").c_str(), name.c_str()), 0);
       }},
      {"plain file renamed onto the name",
       [](const std::string& other, const std::string& name) {
         ASSERT_EQ(rename(other.c_str(), name.c_str()), 0);
       }},
      {"the name removed", [](const std::string& /*other*/,
                              const std::string& name) { ASSERT_EQ(unlink(name.c_str()), 0); }},
  };
  for (const Moment moment : {Moment::before_reopen, Moment::before_write, Moment::before_close}) {
    for (const auto& taking : takings) {
      SCOPED_TRACE(taking.what + " at moment " + std::to_string(static_cast<int>(moment)));
      // Some takings move the other file or leave links behind, so both folders are built anew for
      // every pairing of moment and taking.
      fs::remove_all(host("out"));
      fs::remove_all(host("elsewhere"));
      fs::create_directories(host("out"));
      put("elsewhere/precious.txt", "precious bytes");
      // An unusual mode, so that a change of mode made through the taken name would show below as
      // well.
      ASSERT_EQ(::chmod(host("elsewhere/precious.txt").c_str(), 0640), 0);
      const auto take_at = [&](Moment when) {
        if (when == moment) taking.take(host("elsewhere/precious.txt"), host("out/IN.NEW"));
      };
      Handle handle = -1;
      ASSERT_EQ(text(platform_.files().create(dos("OUT\\IN.NEW"), CreateMode::new_only, handle)),
                "ok");
      // A second name for the file created, to read back what the run wrote.
      ASSERT_EQ(link(host("out/IN.NEW").c_str(), host("out/CREATED").c_str()), 0);
      ASSERT_EQ(text(platform_.files().close(handle)), "ok");
      // If the name goes here, the open that follows is still ok, because it takes up the
      // descriptor kept from the create and does not look at what the name now leads to.
      take_at(Moment::before_reopen);
      ASSERT_EQ(text(platform_.files().open(dos("OUT\\IN.NEW"), OpenAccess::write, handle)), "ok");
      take_at(Moment::before_write);
      EXPECT_EQ(write_through_platform(handle, "run bytes"), "ok 9");
      take_at(Moment::before_close);
      // The writes went to the created file, but its name no longer leads there, and the close is
      // where the run learns of it.
      EXPECT_EQ(text(platform_.files().close(handle)), "access denied");

      EXPECT_EQ(contents("out/CREATED"), "run bytes");
      // A close that reports a failure must still give its descriptor back.
      EXPECT_EQ(descriptors_on(host("out/CREATED")), 0);
      // Whichever name now leads to it, the other file is as it was.
      const std::string other =
          taking.what == "the name removed" ? "elsewhere/precious.txt" : "out/IN.NEW";
      struct stat info {};
      ASSERT_EQ(stat(host(other).c_str(), &info), 0);
      // "precious bytes" is 14 bytes long; a file cut or written through the taken name would
      // differ here or in its contents.
      EXPECT_EQ(info.st_size, 14);
      EXPECT_EQ(info.st_mode & 07777, 0640U);
      EXPECT_EQ(contents(other), "precious bytes");
      if (taking.what == "the name removed") {
        // The close must not have made the name again.
        EXPECT_FALSE(fs::exists(host("out/IN.NEW")));
      }
    }
  }
}

// The opening for writing that follows the create's close takes up the
// create's own descriptor: it reaches the file without asking for it again,
// so a mode that lets no one write (a mask of 0222) does not refuse it, and
// the file keeps the mode the mask gave it. Any other open or create in
// between closes the kept descriptor for good, and the opening is then an
// ordinary one, which that mode refuses.
TEST_F(HostPlatformTest, TheOpeningForWritingAfterACreateReusesItsDescriptor) {
  const struct {
    const char* what;
    // Runs after the create's handle is closed and before the file is opened for writing, the only
    // time when a descriptor is kept.
    std::function<void(posix::HostFiles& files)> between;
  } cases[] = {
      {"nothing", [](posix::HostFiles& /*files*/) {}},
      {"an open of another file",
       [this](posix::HostFiles& files) {
         Handle other = -1;
         if (files.open(dos("OTHER.TXT"), OpenAccess::read, other) == Outcome::ok) {
           files.close(other);
         }
       }},
      {"another create",
       [this](posix::HostFiles& files) {
         Handle other = -1;
         files.create(dos("SECOND.NEW"), CreateMode::replace, other);
       }},
  };
  put("OTHER.TXT", "other");
  // The child creates files here as another user, so the directory must be writable for everyone.
  ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  // Permissions do not hold for root: the files are made as an unprivileged
  // user.
  const std::string report = in_child([&]() -> std::string {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      return "skip: cannot drop privileges";
    }
    // The mask takes away every write permission: 0666 becomes 0444, the mode the report shows.
    umask(0222);
    std::string said;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::string name = "T" + std::to_string(i) + ".NEW";
      // New host files for each case, so that no descriptor kept by one can serve the next.
      posix::HostFiles files;
      Handle created = -1;
      Handle handle = -1;
      said += std::string(cases[i].what) + ": ";
      said += text(files.create(dos(name), CreateMode::new_only, created)) + " ";
      said += text(files.close(created));
      cases[i].between(files);
      // One descriptor is still open on the file when nothing came between, and none after another
      // open or create.
      said += " kept " + std::to_string(descriptors_on(host(name))) + " ";
      const Outcome reopened = files.open(dos(name), OpenAccess::write, handle);
      said += text(reopened);
      if (reopened == Outcome::ok) {
        std::size_t written = 0;
        // The same number shows that the kept descriptor itself was handed out again and not a
        // second one opened on the file.
        said += std::string(" same handle ") + (handle == created ? "yes" : "no") + " ";
        said += text(files.write(handle, "bytes", 5, written));
        said += " " + std::to_string(written) + " ";
        said += text(files.close(handle));
      }
      struct stat info {};
      stat(host(name).c_str(), &info);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
      said += " left " + std::to_string(descriptors_on(host(name))) + " mode " + mode + "\n";
    }
    // Tried on a file that now exists with mode 0444. A host that lets this user write to it all
    // the same cannot show the refusals.
    if (access(host("T0.NEW").c_str(), W_OK) == 0) return "skip: the host grants writing anyway";
    return said;
  });
  if (report.rfind("skip", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report,
            "nothing: ok ok kept 1 ok same handle yes ok 5 ok left 0 mode 444\n"
            "an open of another file: ok ok kept 0 access denied left 0 mode 444\n"
            "another create: ok ok kept 0 access denied left 0 mode 444\n");
  // The first file was reached through the kept descriptor and written; the second could not be
  // opened again and stays empty.
  EXPECT_EQ(contents("T0.NEW"), "bytes");
  EXPECT_EQ(contents("T1.NEW"), "");
}

// A descriptor kept for an opening for writing that never comes is closed
// by the next close of another handle, as at the end of a run, or when the
// host's files go.
TEST_F(HostPlatformTest, AKeptDescriptorIsClosedAtTheEndOfTheRun) {
  put("IN.TXT", "input");
  {
    posix::HostFiles files;
    Handle input = -1;
    Handle created = -1;
    // The input is opened before the create: an open after the create's close would itself close
    // the kept descriptor, and the close of the input below would show nothing.
    ASSERT_EQ(text(files.open(dos("IN.TXT"), OpenAccess::read, input)), "ok");
    ASSERT_EQ(text(files.create(dos("A.NEW"), CreateMode::new_only, created)), "ok");
    ASSERT_EQ(text(files.close(created)), "ok");
    EXPECT_EQ(descriptors_on(host("A.NEW")), 1);
    EXPECT_EQ(text(files.close(input)), "ok");
    EXPECT_EQ(descriptors_on(host("A.NEW")), 0);

    // This time no other handle is left to close, so the descriptor stays until files goes at the
    // end of the block.
    ASSERT_EQ(text(files.create(dos("B.NEW"), CreateMode::new_only, created)), "ok");
    ASSERT_EQ(text(files.close(created)), "ok");
    EXPECT_EQ(descriptors_on(host("B.NEW")), 1);
  }
  EXPECT_EQ(descriptors_on(host("B.NEW")), 0);
}

TEST_F(HostPlatformTest, CreateTakesOverAnEntryOfAnotherCaseOrRefusesIt) {
  put("bulletin.new", "old bytes");
  put("report.txt", "a long old report");
  fs::create_directory(host("Sub"));
  Handle handle = -1;
  // Neither another spelling nor the exact one gets past new_only, and the refusals leave the old
  // bytes in place.
  EXPECT_EQ(text(platform_.files().create(dos("BULLETIN.NEW"), CreateMode::new_only, handle)),
            "file exists");
  EXPECT_EQ(text(platform_.files().create(dos("bulletin.new"), CreateMode::new_only, handle)),
            "file exists");
  EXPECT_EQ(contents("bulletin.new"), "old bytes");

  ASSERT_EQ(text(platform_.files().create(dos("FRESH.NEW"), CreateMode::new_only, handle)), "ok");
  EXPECT_EQ(write_through_platform(handle, "fresh"), "ok 5");
  EXPECT_EQ(text(platform_.files().close(handle)), "ok");

  // Replacing takes over the entry found under another case: it keeps the name report.txt, and its
  // old text is cut, so "new" is followed by no rest of it.
  ASSERT_EQ(text(platform_.files().create(dos("REPORT.TXT"), CreateMode::replace, handle)), "ok");
  EXPECT_EQ(write_through_platform(handle, "new"), "ok 3");
  EXPECT_EQ(text(platform_.files().close(handle)), "ok");

  ASSERT_EQ(text(platform_.files().create(dos("SUB\\OUT.NEW"), CreateMode::replace, handle)), "ok");
  EXPECT_EQ(text(platform_.files().close(handle)), "ok");

  // A name that matched nothing is created as it was given, in capitals, inside a folder found as
  // Sub too.
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"FRESH.NEW", "Sub", "bulletin.new", "report.txt"}));
  EXPECT_EQ(entries("Sub"), std::vector<std::string>{"OUT.NEW"});
  EXPECT_EQ(contents("FRESH.NEW"), "fresh");
  EXPECT_EQ(contents("report.txt"), "new");
  EXPECT_EQ(contents("Sub/OUT.NEW"), "");
}

TEST_F(HostPlatformTest, WritesFallShortOnAFullDiskOrAtTheFileSizeLimit) {
  std::string block(1500, '\0');
  // The values repeat only every 251 bytes, so bytes written from a wrong place in the block would
  // not match.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
  const std::string report = in_child([&] {
    // The platform, not the test, must keep SIGXFSZ from ending the process.
    std::signal(SIGXFSZ, SIG_DFL);
    // Made after the signal was set back to its default, so it is this platform that has to deal
    // with SIGXFSZ. Otherwise the report would name the signal that ended the child.
    posix::HostPlatform platform(1, kProgramOnly);
    Handle handle = -1;
    if (platform.files().create(dos("BIG.DAT"), CreateMode::replace, handle) != Outcome::ok) {
      return std::string("create failed");
    }
    // With 1000 bytes allowed, the write of 1500 stores 1000 and the next one, of 10 bytes, stores
    // none. Both are ok, and the count alone tells that the file can grow no further.
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::size_t written = 99;
    std::string said =
        "first: " + text(platform.files().write(handle, block.data(), block.size(), written));
    said += " " + std::to_string(written) + "\n";
    said += "second: " + text(platform.files().write(handle, block.data(), 10, written));
    said += " " + std::to_string(written) + "\n";
    platform.files().close(handle);
    return said;
  });
  EXPECT_EQ(report, "first: ok 1000\nsecond: ok 0\n");
  EXPECT_EQ(contents("BIG.DAT"), block.substr(0, 1000));

  Handle full = -1;
  // On Linux every write to /dev/full fails as on a full disk. The platform turns that into ok
  // with a count of 0, as at the size limit.
  ASSERT_EQ(text(platform_.files().open("C:\\DEV\\FULL", OpenAccess::write, full)), "ok");
  EXPECT_EQ(write_through_platform(full, "abc"), "ok 0");
  platform_.files().close(full);
}

TEST_F(HostPlatformTest, TruncateCutsTheFileAndRewinds) {
  put("DATA.TXT", "hello world");
  Handle handle = -1;
  ASSERT_EQ(text(platform_.files().open(dos("DATA.TXT"), OpenAccess::write, handle)), "ok");
  EXPECT_EQ(contents("DATA.TXT"), "hello world");  // opening for writing cuts nothing
  EXPECT_EQ(write_through_platform(handle, "xyz"), "ok 3");
  // The write before this left the position at 3. Without going back to the start, "ab" would land
  // behind three zero bytes and the file would be 5 bytes long instead of 2.
  EXPECT_EQ(text(platform_.files().truncate(handle)), "ok");
  EXPECT_EQ(contents("DATA.TXT"), "");
  EXPECT_EQ(write_through_platform(handle, "ab"), "ok 2");
  EXPECT_EQ(text(platform_.files().close(handle)), "ok");
  EXPECT_EQ(contents("DATA.TXT"), "ab");
}

TEST_F(HostPlatformTest, TellsCharacterDevicesFromFiles) {
  put("DATA.TXT", "x");
  struct Case {
    std::string path;
    bool device;
  };
  for (const Case& c : {Case{"C:\\DEV\\NULL", true}, Case{dos("DATA.TXT"), false}}) {
    Handle handle = -1;
    ASSERT_EQ(text(platform_.files().open(c.path, OpenAccess::read, handle)), "ok") << c.path;
    // Set to the opposite of the right answer, so that a call which stores nothing fails the
    // check.
    bool device = !c.device;
    EXPECT_EQ(text(platform_.files().is_character_device(handle, device)), "ok");
    EXPECT_EQ(device, c.device) << c.path;
    platform_.files().close(handle);
  }
}

TEST_F(HostPlatformTest, RawModeOfATerminalIsUndoneOnCloseAndAtTheEnd) {
  const Pty pty = open_pty();
  if (pty.master < 0) GTEST_SKIP() << "no pseudo-terminal on this host";
  // A descriptor of the test's own on the same terminal, to read its settings before, during and
  // after the platform's use of it.
  const int probe = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(probe, &before), 0);
  termios now{};

  Handle handle = -1;
  ASSERT_EQ(text(platform_.files().open(dos_path_of(pty.slave), OpenAccess::read, handle)), "ok");
  EXPECT_EQ(text(platform_.files().set_raw_mode(handle)), "ok");
  ASSERT_EQ(tcgetattr(probe, &now), 0);
  // Raw means no line editing, no echo, no signals from keys, no carriage return turned into a
  // newline, and output passed on unprocessed.
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0U);
  EXPECT_EQ(now.c_iflag & ICRNL, 0U);
  EXPECT_EQ(now.c_oflag & OPOST, 0U);
  EXPECT_EQ(text(platform_.files().close(handle)), "ok");
  ASSERT_EQ(tcgetattr(probe, &now), 0);
  EXPECT_TRUE(same_settings(now, before));

  {
    // This platform goes away with its handle still open, so its end must restore the terminal
    // without a close.
    posix::HostPlatform platform(1, kProgramOnly);
    ASSERT_EQ(text(platform.files().open(dos_path_of(pty.slave), OpenAccess::write, handle)), "ok");
    EXPECT_EQ(text(platform.files().set_raw_mode(handle)), "ok");
    // Asking twice must not take the raw settings for the ones to go back to; the comparison below
    // would then find the terminal still raw.
    EXPECT_EQ(text(platform.files().set_raw_mode(handle)), "ok");
  }
  ASSERT_EQ(tcgetattr(probe, &now), 0);
  EXPECT_TRUE(same_settings(now, before));
  ::close(handle);
  ::close(probe);
  ::close(pty.master);
}

TEST_F(HostPlatformTest, WaitForKeyReadsOneByteAndLeavesTheTerminalAsItWas) {
  const std::string report = in_child([&]() -> std::string {
    const Pty pty = open_pty();
    if (pty.master < 0) return "skip";
    const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    dup2(slave, STDIN_FILENO);
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    // The key comes without Enter. A terminal in line mode would hold it back, and a wait that
    // left that mode on would hang until the alarm.
    if (::write(pty.master, "k", 1) != 1) return "no key";
    platform_.console().wait_for_key();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    std::string said =
        std::string("terminal kept: ") + (same_settings(before, after) ? "yes" : "no");

    // With a pipe as standard input there are no terminal settings to change. Two bytes are
    // waiting and the wait may take only the first, so y is left for the read below.
    int stream[2];
    if (pipe(stream) != 0 || ::write(stream[1], "xy", 2) != 2) return said + "; no pipe";
    ::close(stream[1]);
    dup2(stream[0], STDIN_FILENO);
    platform_.console().wait_for_key();
    char rest[4];
    const ssize_t got = ::read(STDIN_FILENO, rest, sizeof rest);
    said +=
        "; left on the stream: " + std::string(rest, got > 0 ? static_cast<std::size_t>(got) : 0);
    // The write end was closed above, so an empty pipe means the end of the stream; with it open
    // this call would block.
    platform_.console().wait_for_key();  // at the end of the stream it returns at once
    return said + "; done";
  });
  if (report == "skip") GTEST_SKIP() << "no pseudo-terminal on this host";
  EXPECT_EQ(report, "terminal kept: yes; left on the stream: y; done");
}

TEST_F(HostPlatformTest, AClosedPipeOnStandardOutputLosesBytesWithoutEndingTheRun) {
  const std::string report = in_child([] {
    // By default a write to a pipe that nobody reads ends the process. The platform is made after
    // this line, so surviving the write is its own doing.
    std::signal(SIGPIPE, SIG_DFL);
    posix::HostPlatform platform(1, kProgramOnly);
    int out[2];
    if (pipe(out) != 0) return std::string("no pipe");
    ::close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    platform.console().write_stdout("lost\r\n");
    return std::string("still running");
  });
  EXPECT_EQ(report, "still running");
}

TEST_F(HostPlatformTest, NoControllingTerminalMeansNoKeyboard) {
  const std::string report = in_child([&] {
    // A new session has no controlling terminal, whatever terminal the tests were started from.
    setsid();
    Handle handle = -1;
    return text(platform_.files().open_keyboard(handle));
  });
  EXPECT_EQ(report, "unknown unit");
}

TEST(HostPlatform, CommandLineJoinsTheArgumentsWithSingleBlanks) {
  struct Case {
    std::vector<const char*> argv;
    std::string line;
  };
  // Arguments are joined as they are, without quotes: "a b", " c" and an empty one give "a b", a
  // blank, " c" and a last blank. The blanks inside arguments can no longer be told from those
  // between them.
  const std::vector<Case> cases = {
      {{"morvalin"}, ""},
      {{"morvalin", "bulletin.txt"}, "bulletin.txt"},
      {{"morvalin", "a b", " c", ""}, "a b  c "},
  };
  for (const Case& c : cases) {
    posix::HostPlatform platform(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(platform.process().command_line(), c.line);
  }
}

TEST(HostPlatform, ScreenSizeComesFromTheFirstTerminalThatKnowsIt) {
  // Which standard streams get which terminal size; 0 means /dev/null.
  struct Case {
    // Listed in the order in which the streams are asked: output, input, error. In the last row
    // output is no terminal, so the 50 columns of the input win over the 90 of the error stream.
    int out_columns, in_columns, err_columns;
    std::string size;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, "none"},
      {0, 0, 90, "90x30"},
      {100, 50, 0, "100x37"},
      {0, 50, 90, "50x20"},
  };
  for (const Case& c : cases) {
    const std::string report = in_child([&]() -> std::string {
      const int null = ::open("/dev/null", O_RDWR);
      const std::vector<std::pair<int, int>> streams = {{STDOUT_FILENO, c.out_columns},
                                                        {STDIN_FILENO, c.in_columns},
                                                        {STDERR_FILENO, c.err_columns}};
      for (const auto& [fd, columns] : streams) {
        if (columns == 0) {
          dup2(null, fd);
          continue;
        }
        const Pty pty = open_pty();
        if (pty.master < 0) return "skip";
        const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
        // Each width has its own height, so the reported size shows which stream it came from and
        // that both numbers came from the same one.
        const unsigned short rows = columns == 100 ? 37 : columns == 90 ? 30 : 20;
        const winsize size{rows, static_cast<unsigned short>(columns), 0, 0};
        ioctl(slave, TIOCSWINSZ, &size);
        // The master stays open until the child ends, since closing it would hang up the terminal
        // that the stream now leads to.
        dup2(slave, fd);
      }
      // Made only after all three streams are in place.
      posix::HostPlatform platform(1, kProgramOnly);
      const std::optional<ScreenSize> size = platform.console().screen_size();
      if (!size) return "none";
      return std::to_string(size->columns) + "x" + std::to_string(size->rows);
    });
    if (report == "skip") GTEST_SKIP() << "no pseudo-terminal on this host";
    EXPECT_EQ(report, c.size);
  }
}

}  // namespace
}  // namespace morvalin
