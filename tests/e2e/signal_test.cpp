// The built program ended by signals: with standard output redirected, and
// at a pseudo-terminal that the test plays itself, so that the program can
// be caught while it waits for the terminal's answer to its cursor query.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console_bytes.h"
#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/terminfo_entries.h"

namespace morvalin::e2e {
namespace {

using namespace std::chrono_literals;

// The terminal type the pseudo-terminal tests give the program, whatever
// TERM the test was started with: the screen form's needs and a cursor
// query whose answer counts from 1.
constexpr const char* query_terminal = "morvalin-query";
constexpr const char* query_terminal_source =
    "morvalin-query|a screen that answers where its cursor stands,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, el=\\E[K,\n"
    "\tu6=\\E[%i%d;%dR, u7=\\E[6n,\n";

// The size of a file, or -1 when it is not there.
long file_size(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

bool wait_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Lines of text with codes in them, and what the program makes of them.
struct Lines {
  std::string input;
  std::string output;
};

Lines numbered_lines(int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) {
    const std::string text = "row " + std::to_string(i) + std::string(i % 30, '.');
    lines.input += "@X0E" + text + "\r\n";
    lines.output += text + "\r\n";
  }
  return lines;
}

// The input is a FIFO that the test keeps open for writing, so the run goes
// on for as long as the test wants.
TEST(Signals, TerminationWithStandardOutputRedirectedLeavesAPrefix) {
  ScratchDir dir;
  const std::string fifo = dir.path() + "/IN.TXT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  const Lines lines = numbered_lines(20000);
  RunningProgram program(dir.path(), {"IN.TXT"});
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < lines.input.size()) {
      const ssize_t put = ::write(feed, lines.input.data() + done, lines.input.size() - done);
      if (put <= 0) {
        return;
      }
      done += static_cast<std::size_t>(put);
    }
  });
  writer.join();
  // Everything written has been read once a block of output stands on disk
  // and the FIFO is empty; the program then waits for more.
  const std::string output = dir.path() + "/IN.NEW";
  EXPECT_TRUE(wait_until([&] {
    int waiting = 0;
    return file_size(output) > 0 && ::ioctl(feed, FIONREAD, &waiting) == 0 && waiting == 0;
  }));
  program.send_signal(SIGTERM);
  const RunResult run = program.finish();
  ::close(feed);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.console, expected::banner);
  const std::string kept = dir.files()["IN.NEW"];
  EXPECT_GT(kept.size(), 0U);
  EXPECT_EQ(kept, lines.output.substr(0, kept.size()));
}

// A pseudo-terminal that is the controlling terminal, standard input and
// standard output of the program it starts, of the terminal type above. The
// test reads what the program sends to the screen and types for it, also
// before the program starts (`typed_ahead`, whole lines).
class PtyProgram {
 public:
  PtyProgram(const ScratchDir& dir, const std::vector<std::string>& args,
             std::string_view typed_ahead = {})
      : terminal_(query_terminal_source) {
    if (!terminal_.compiled()) {
      return;
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return;
    }
    const std::string slave = ptsname(master_);
    slave_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      return;
    }
    tcgetattr(slave_, &before_);
    if (!typed_ahead.empty()) {
      type(typed_ahead);
      if (!wait_for_input(typed_ahead.size())) {
        ADD_FAILURE() << "the keys typed ahead did not reach the terminal";
      }
    }
    std::vector<std::string> argv = {program_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<testkit::RunningChild>([&](int output) {
      ::close(output);
      ::setsid();
      const int tty = ::open(slave.c_str(), O_RDWR);
      if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) {
        ::_exit(126);
      }
      winsize size{25, 80, 0, 0};
      ::ioctl(tty, TIOCSWINSZ, &size);
      ::dup2(tty, STDIN_FILENO);
      ::dup2(tty, STDOUT_FILENO);
      if (tty > STDOUT_FILENO) {
        ::close(tty);
      }
      if (::chdir(dir.path().c_str()) != 0) {
        ::_exit(126);
      }
      ::setenv("TERM", query_terminal, 1);
      ::setenv("TERMINFO", terminal_.folder().c_str(), 1);
      testkit::exec_program(argv);
    });
  }
  ~PtyProgram() {
    child_.reset();  // a program still running is killed and waited for
    for (const int fd : {slave_, master_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // False when the host has no pseudo-terminal or no tic to compile the
  // terminal type.
  [[nodiscard]] bool started() const { return child_ && slave_ >= 0; }

  // The terminal's settings before the program started.
  [[nodiscard]] const termios& settings_before() const { return before_; }
  // The terminal's settings, as the program and the shell after it see them.
  [[nodiscard]] termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  // Reads what the program sends until `text` has come; false after ten
  // seconds.
  bool read_until(std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > give_up || !read_some(100)) {
        if (std::chrono::steady_clock::now() > give_up) {
          return false;
        }
      }
    }
    return true;
  }

  void type(std::string_view keys) const {
    if (::write(master_, keys.data(), keys.size()) < 0) {
      ADD_FAILURE() << "could not type at the terminal";
    }
  }
  void send_signal(int number) const { child_->send_signal(number); }

  // Waits until the terminal holds `count` bytes of input that a read would
  // return (in whole lines while it reads by lines); false after ten seconds.
  [[nodiscard]] bool wait_for_input(std::size_t count) const {
    return wait_until([&] {
      int waiting = 0;
      return ::ioctl(slave_, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= count;
    });
  }

  // What is left in the terminal's input for the shell after the run, all of
  // it; the settings are put back after.
  [[nodiscard]] std::string left_input() const {
    const termios kept = settings();
    termios unbuffered = kept;
    unbuffered.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    unbuffered.c_cc[VMIN] = 0;
    unbuffered.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &unbuffered);
    std::string left;
    char buffer[256];
    for (ssize_t got = 0; (got = ::read(slave_, buffer, sizeof buffer)) > 0;) {
      left.append(buffer, static_cast<std::size_t>(got));
    }
    tcsetattr(slave_, TCSANOW, &kept);
    return left;
  }

  // Waits for the program to end, reading what it still sends; its exit
  // status, or -1 when a signal ended it.
  int wait_exit() {
    while (!child_->ended()) {
      read_some(20);
    }
    while (read_some(20)) {
    }
    return child_->finish().status;
  }

  [[nodiscard]] const std::string& screen() const { return screen_; }

 private:
  bool read_some(int wait_ms) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  testkit::TerminfoEntries terminal_;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<testkit::RunningChild> child_;
  std::string screen_;
  termios before_{};
};

// A process whose controlling terminal is a pseudo-terminal may put bytes into
// its input as though typed (TIOCSTI): that is how the program gives back
// keys it read with the answer to its cursor query. Many kernels refuse it
// to all but the administrator.
bool terminal_takes_keys_back() {
#ifdef TIOCSTI
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return false;
  }
  const std::string slave = ptsname(master);
  const testkit::ChildResult probe = testkit::run_child([&](int /*output*/) {
    ::setsid();
    const int tty = ::open(slave.c_str(), O_RDWR);
    if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) {
      ::_exit(2);
    }
    // No byte is handed over: an allowed call fails on the null address.
    ::_exit(::ioctl(tty, TIOCSTI, nullptr) < 0 && errno == EFAULT ? 0 : 1);
  });
  ::close(master);
  return probe.status == 0;
#else
  return false;
#endif
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

constexpr std::string_view cursor_query = "\x1b[6n";

// While the program waits for the answer to its cursor query, the terminal
// takes keys without echo; a signal that ends the program then must give the
// terminal its settings back.
TEST(Signals, TerminationDuringTheCursorQueryPutsTheTerminalBack) {
  for (const int number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    ScratchDir dir;
    dir.write("IN.TXT", "@X0Fa\r\n");
    PtyProgram program(dir, {"IN.TXT"});
    if (!program.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const termios before = program.settings_before();
    ASSERT_TRUE(program.read_until(cursor_query));
    EXPECT_FALSE(same_settings(program.settings(), before))
        << "the query did not change the terminal";
    program.send_signal(number);
    EXPECT_EQ(program.wait_exit(), 128 + number);
    EXPECT_TRUE(same_settings(program.settings(), before));
    // The screen was not set up yet: nothing follows the query.
    EXPECT_EQ(program.screen(), cursor_query);
    EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"IN.TXT", "@X0Fa\r\n"}}));
  }
}

// The interrupt key typed while the program waits for the answer is not
// acted on: the run goes on once the answer comes.
TEST(Signals, InterruptKeyDuringTheCursorQueryIsNotActedOn) {
  ScratchDir dir;
  dir.write("IN.TXT", "@X0Fa\r\n");
  PtyProgram program(dir, {"IN.TXT"});
  if (!program.started()) {
    GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
  }
  const termios before = program.settings_before();
  ASSERT_TRUE(program.read_until(cursor_query));
  program.type("\x03");
  std::this_thread::sleep_for(50ms);
  program.type("\x1b[25;1R");
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_NE(program.screen().find("Translation sucessful."), std::string::npos) << program.screen();
  EXPECT_TRUE(same_settings(program.settings(), before));
  EXPECT_EQ(dir.files(),
            (std::map<std::string, std::string>{{"IN.TXT", "@X0Fa\r\n"}, {"IN.NEW", "a\r\n"}}));
}

constexpr std::string_view cursor_report = "\x1b[25;1R";

enum class Answer { on_time, late, never };

// Keys typed before the program starts, while it waits for the answer to its
// cursor query, and while it runs: none is echoed, each stays in the
// terminal's input for the shell, and no byte of the answer does, however
// late it comes. The input is a FIFO that holds the run until the test has
// typed.
TEST(TypedKeys, StayInTheTerminalUnshownAndTheCursorAnswerDoesNot) {
  struct Case {
    const char* name;
    Answer answer;
    std::string_view ahead;        // typed before the program starts
    std::string_view during_wait;  // typed after the query, before the answer
    std::string_view during_run;   // typed once the banner is shown
  };
  const Case cases[] = {
      {"answered", Answer::on_time, "", "", ""},
      {"answered, keys in the run", Answer::on_time, "", "", "wxyz0123456789\n"},
      {"keys before the answer", Answer::on_time, "", "ls\n", "wxyz\n"},
      {"answered late, keys in the run", Answer::late, "", "", "wxyz\n"},
      {"never answered, keys in the run", Answer::never, "", "", "wxyz\n"},
      {"typed ahead", Answer::on_time, "ls\n", "", "wxyz\n"},
  };
  const bool hands_back = terminal_takes_keys_back();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string fifo = dir.path() + "/IN.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    PtyProgram program(dir, {"IN.TXT"}, c.ahead);
    if (!program.started()) {
      ::close(feed);
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const termios before = program.settings_before();
    // With keys waiting the program does not ask.
    const bool asked = c.ahead.empty();
    if (asked) {
      ASSERT_TRUE(program.read_until(cursor_query)) << program.screen();
      program.type(c.during_wait);
      if (c.answer == Answer::on_time) {
        program.type(cursor_report);
      }
    }
    ASSERT_TRUE(program.read_until("BASE.NEW.")) << program.screen();
    std::string late;
    if (asked && c.answer == Answer::late) {
      late = cursor_report;
    }
    program.type(late);
    program.type(c.during_run);
    // The keys end in a new line: once the line waits in the terminal, so
    // does the late answer before it, and the run may go on.
    ASSERT_TRUE(program.wait_for_input(late.size() + c.during_run.size()));
    // The input ends once the program has read the line: a FIFO that no one
    // holds open loses what it has not given out.
    ASSERT_EQ(::write(feed, "@X0Fa\r\n", 7), 7);
    EXPECT_TRUE(wait_until([&] {
      int waiting = 0;
      return ::ioctl(feed, FIONREAD, &waiting) == 0 && waiting == 0;
    }));
    ::close(feed);
    EXPECT_EQ(program.wait_exit(), 0);
    const std::string& screen = program.screen();
    EXPECT_NE(screen.find("Translation sucessful."), std::string::npos) << screen;
    EXPECT_EQ(screen.find(cursor_query) != std::string::npos, asked) << screen;
    for (const std::string_view shown : {std::string_view("wxyz"), std::string_view("25;1R")}) {
      EXPECT_EQ(screen.find(shown), std::string::npos) << shown << " echoed: " << screen;
    }
    // What the pseudo-terminal itself echoed before the program started.
    EXPECT_EQ(screen.find("ls"), c.ahead.empty() ? std::string::npos : 0U) << screen;
    EXPECT_TRUE(same_settings(program.settings(), before));
    // Where the terminal takes no keys back, those read with the answer are
    // lost, and a late answer is left rather than the keys around it.
    EXPECT_EQ(program.left_input(),
              hands_back
                  ? std::string(c.ahead) + std::string(c.during_wait) + std::string(c.during_run)
                  : std::string(c.ahead) + late + std::string(c.during_run));
    EXPECT_EQ(dir.files()["IN.NEW"], "a\r\n");
  }
}

}  // namespace
}  // namespace morvalin::e2e
