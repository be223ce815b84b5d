// The built program, run in scratch directories with standard output
// redirected: the whole console bytes, the exit status and every file left.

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

using expected::banner;
using expected::usage;
const std::string success = banner + expected::success;
const std::string catch_all = banner + expected::catch_all;

// `base` is the name without its extension: a run refused because of MENU.NEW is compared with
// overwrite("MENU").
std::string overwrite(const std::string& base) {
  return banner + expected::overwrite(base);
}

TEST(Program, NoArgumentOrBlanksGetTheUsageText) {
  ScratchDir dir;
  // The second list passes two arguments made of blanks alone, which must count as no file name at
  // all.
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
  // In the last case, taking out @X1F from "@@X1FX07" leaves "@X07", which is a code again and
  // goes too. The byte 0x1A ends the data, so "after" is not translated. That literal is split in
  // two because the "a" of "after" would otherwise be read as another hex digit of \x1a.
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
    // Comparing the whole directory also proves that the input is unchanged and that no other file
    // was left behind.
    EXPECT_EQ(dir.files(), (Files{{"BULLETIN.TXT", c.input}, {"BULLETIN.NEW", c.output}}))
        << c.what;
  }
}

// The names in `before` and `added` are relative to the WORK directory, except that a `before`
// name starting with "GEN/" is placed beside WORK.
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
  // The output name is what stands before the first dot, plus .NEW. "TEXT.DIR\WELCOME" therefore
  // writes TEXT.NEW in WORK rather than in TEXT.DIR, and "..\GEN/WELCOME.TXT" has nothing before
  // its dot, which gives .NEW. The two LONG.TXT cases stand on either side of the length limit:
  // 32766 characters pass and 32767 fail.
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
       banner + "A file named: \r\nSUBDIR01\\SUBDIR02\\SUBDIR03\\X.NEW already exists and "
                "Morvalin will not\r\noverwrite it. Please read the supplied documentation.\r\n",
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
    for (const auto& [name, bytes] : c.before) {
      dir.write(name.starts_with("GEN/") ? name : "WORK/" + name, bytes);
    }
    const RunResult run = run_program(dir.path() + "/WORK", c.args);
    EXPECT_EQ(run.console, c.console) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
    // The expected contents are the starting files, unchanged, plus the added ones. The placing
    // rule for GEN/ must match the one used for writing above, or the keys would differ.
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

// The first run fails at the 40000-character line but leaves LONG.NEW with the line before it.
// That leftover is what makes the second run answer with the overwrite message instead of the
// catch-all.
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

// The translated text is 1890 bytes: ten lines of 8 bytes, ninety of 9 and a hundred of 10. The
// limit of 1000 therefore stops it partway. The input is written by the test process, which the
// limit does not touch.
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
  // The run of dashes, 0 to 49 long, varies the line lengths so that line ends do not fall at
  // regular offsets.
  for (int i = 0; i < 12000; ++i) {
    const std::string text = "line " + std::to_string(i) + std::string(i % 50, '-');
    input += "@X0A" + text + "@X07\r\n";
    output += text + "\r\n";
  }
  // The output must be longer than the largest limit below, or that run would succeed and the test
  // would prove nothing. It comes to 426890 bytes.
  ASSERT_GT(output.size(), 400000U);
  // 131072 is exactly 128 KiB, and 262145 is one byte past 256 KiB, so the limits include one on a
  // power of two and one just beyond.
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
  // Changing to another uid and gid in the child takes root's rights, so without them the test is
  // skipped rather than failed.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the program as another user";
  }
  ScratchDir dir;
  dir.write("BULLETIN.TXT", "@X0Fnew\r\n", 0644);
  // Mode 0200 gives no rights to anyone but the owner, so the other user can neither read nor
  // write this file. The folder is opened to 0777 next, so that its own permissions are not what
  // makes the run fail.
  dir.write("BULLETIN.NEW", "precious", 0200);
  ::chmod(dir.path().c_str(), 0777);
  const RunResult run = run_program(dir.path(), {"BULLETIN.TXT"}, {.as_nobody = true});
  EXPECT_EQ(run.console, catch_all);
  EXPECT_EQ(run.status, 1);
  // The files are read back by the test process as root, which the mode 0200 does not stop.
  EXPECT_EQ(dir.files(), (Files{{"BULLETIN.TXT", "@X0Fnew\r\n"}, {"BULLETIN.NEW", "precious"}}));
}

TEST(Program, ClosedOrFullStandardOutputDoesNotStopTheRun) {
  for (const auto mode : {RunOptions::Stdout::closed, RunOptions::Stdout::full}) {
    ScratchDir dir;
    dir.write("BULLETIN.TXT", "@X0Fa\r\nb\r\n");
    const RunResult run = run_program(dir.path(), {"BULLETIN.TXT"}, {.stdout_mode = mode});
    // The status is checked and the console is not, because in these two modes no output comes
    // back to the test.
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
  // The members are references to strings that outlive the loops, so the large inputs are not
  // copied.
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
      // Console bytes come back through the pipe alone. With standard output closed, the status
      // and the files have to show the result.
      if (way.options.stdout_mode == RunOptions::Stdout::pipe) {
        EXPECT_EQ(run.console, in.console);
      }
      EXPECT_EQ(dir.files(), (Files{{"IN.TXT", in.input}, {"IN.NEW", good_output}}));
    }
  }
}

// A watcher that puts a symbolic link in place of a file named `name` in
// `folder` the moment it is created there; the link leads to `target`.
class LinkSwapper {
 public:
  LinkSwapper(std::string folder, std::string name, std::string target)
      : folder_(std::move(folder)), name_(std::move(name)), target_(std::move(target)) {
    // The watch is in place before the constructor returns. A file created afterwards is queued by
    // the kernel even if the thread has not yet reached its read. When either inotify call fails
    // no thread starts, and watching() reports false.
    watch_ = inotify_init1(IN_CLOEXEC);
    if (watch_ >= 0 && inotify_add_watch(watch_, folder_.c_str(), IN_CREATE) >= 0) {
      thread_ = std::thread([this] { swap_on_creation(); });
    }
  }
  // Joining comes first because the thread still reads from watch_. It also means that the swap is
  // over once the object is gone, so what the test checks afterwards no longer changes.
  ~LinkSwapper() {
    if (thread_.joinable()) {
      thread_.join();
    }
    if (watch_ >= 0) {
      ::close(watch_);
    }
  }
  // The thread holds `this`, so the object must stay at one address.
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  [[nodiscard]] bool watching() const { return thread_.joinable(); }

 private:
  void swap_on_creation() {
    // The buffer is read in place as inotify_event records, which need that type's alignment.
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = ::read(watch_, events, sizeof events);
      if (got <= 0) {
        return;
      }
      // One read may return several records, so all of them are looked through before reading
      // again.
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // The name is padded with NULs and `len` counts the padding, so the view is built from the
        // C string and ends at the first NUL. A record without a name has `len` 0.
        if (event->len > 0 && std::string_view(event->name) == name_) {
          // symlink cannot replace an existing name, so the link is made under another one and
          // renamed over the file. The rename is atomic: the output's name leads to either the
          // created file or the link, with no moment in which it is missing.
          const std::string link = folder_ + "/swap.tmp";
          ::symlink(target_.c_str(), link.c_str());
          ::rename(link.c_str(), (folder_ + "/" + name_).c_str());
          return;
        }
        // The next record starts after the fixed part and the padded name.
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
  // Counts the tries in which the link won the race. Both outcomes are allowed in a single try,
  // but at least one refusal is needed at the end.
  int refused = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    ScratchDir dir;
    ScratchDir elsewhere;
    // The mode 0640 is unusual on purpose here: it is compared again after the run, so a change of
    // permissions through the link would show as well as a change of bytes.
    elsewhere.write("precious.txt", "precious bytes", 0640);
    const std::string target = elsewhere.path() + "/precious.txt";
    dir.write("IN.TXT", "@X0Fhello\r\nworld\r\n");
    // A full folder makes the program's look for the name again take a while.
    for (int i = 0; i < 3000; ++i) {
      dir.write("F" + std::to_string(i), "");
    }
    RunResult run;
    {
      // The swapper lives in a scope of its own, so its thread has been joined before the files
      // are checked.
      const LinkSwapper swapper(dir.path(), "IN.NEW", target);
      ASSERT_TRUE(swapper.watching());
      run = run_program(dir.path(), {"IN.TXT"});
    }
    // This must hold whichever side was quicker, so it is checked before the two outcomes are told
    // apart.
    EXPECT_EQ(elsewhere.files(), (Files{{"precious.txt", "precious bytes"}}));
    struct stat info {};
    // The target is looked up by its own path, not through the link, so the check does not depend
    // on whether the swap took place.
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
  // Without a refusal, the tries would have tested just the ordinary run, so that counts as a
  // failure of the test.
  EXPECT_GT(refused, 0) << "the link never took the name before the program opened it again";
}

}  // namespace
}  // namespace morvalin::e2e
