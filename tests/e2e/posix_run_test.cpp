// The built program on a POSIX host, run in scratch directories with
// standard output redirected: limits on the file size, another user, and a
// racing process that swaps the output's name for a symbolic link.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "console_bytes.h"
#include "e2e/program.h"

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

// A watcher that puts a symbolic link in place of a file named `name` in
// `folder` the moment it is created there; the link leads to `target`.
class LinkSwapper {
 public:
  LinkSwapper(std::string folder, std::string name, std::string target)
      : folder_(std::move(folder)), name_(std::move(name)), target_(std::move(target)) {
    watch_ = inotify_init1(IN_CLOEXEC);
    if (watch_ >= 0 && inotify_add_watch(watch_, folder_.c_str(), IN_CREATE) >= 0) {
      thread_ = std::thread([this] { swap_on_creation(); });
    }
  }
  ~LinkSwapper() {
    if (thread_.joinable()) {
      thread_.join();
    }
    if (watch_ >= 0) {
      ::close(watch_);
    }
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  [[nodiscard]] bool watching() const { return thread_.joinable(); }

 private:
  void swap_on_creation() {
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = ::read(watch_, events, sizeof events);
      if (got <= 0) {
        return;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len > 0 && std::string_view(event->name) == name_) {
          const std::string link = folder_ + "/swap.tmp";
          ::symlink(target_.c_str(), link.c_str());
          ::rename(link.c_str(), (folder_ + "/" + name_).c_str());
          return;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  std::string folder_;
  std::string name_;
  std::string target_;
  int watch_ = -1;
  std::thread thread_;
};

// A process that watches the folder puts a symbolic link in the output's
// place the moment the program creates it. The run must never write through
// it: when the link is there before the program opens its output again, the
// run ends with the catch-all message; when the program was quicker, it
// writes into the file it made. Several tries make sure the first case is
// met.
TEST(Program, OutputSwappedForALinkAfterItsCreationIsNotWrittenThrough) {
  int refused = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    ScratchDir dir;
    ScratchDir elsewhere;
    elsewhere.write("precious.txt", "precious bytes", 0640);
    const std::string target = elsewhere.path() + "/precious.txt";
    dir.write("IN.TXT", "@X0Fhello\r\nworld\r\n");
    // A full folder makes the program's look for the name again take a while.
    for (int i = 0; i < 3000; ++i) {
      dir.write("F" + std::to_string(i), "");
    }
    RunResult run;
    {
      const LinkSwapper swapper(dir.path(), "IN.NEW", target);
      ASSERT_TRUE(swapper.watching());
      run = run_program(dir.path(), {"IN.TXT"});
    }
    EXPECT_EQ(elsewhere.files(), (Files{{"precious.txt", "precious bytes"}}));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    if (run.status == 1) {
      ++refused;
      EXPECT_EQ(run.console, catch_all);
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.console, success);
    }
  }
  EXPECT_GT(refused, 0) << "the link never took the name before the program opened it again";
}

}  // namespace
}  // namespace morvalin::e2e
