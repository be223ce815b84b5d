// The built program ended, stopped and continued by signals: with standard
// output redirected, and at a pseudo-terminal that the test plays itself
// (testkit/pty_job.h), which holds the run on a FIFO input and sets the
// window's size, checking the bytes the program sends, how it ends and the
// terminal's settings. Keys typed at that terminal around such runs stay in
// its input for the shell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/held_input.h"
#include "e2e/program.h"
#include "testkit/console_bytes.h"
#include "testkit/pty_job.h"
#include "testkit/terminal_settings.h"
#include "testkit/terminfo_entries.h"

namespace morvalin::e2e {
namespace {

using namespace std::chrono_literals;
using testkit::Answering;
using testkit::Clock;
using testkit::PseudoTerminal;
using testkit::PtyJob;
using testkit::same_settings;
namespace line = expected::line;

// The size of a file, or -1 when it is not there.
long file_size(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

bool wait_until(const std::function<bool()>& done) {
  const auto give_up = Clock::now() + 10s;
  while (Clock::now() < give_up) {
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
  EXPECT_EQ(run.signal, SIGTERM) << "it exited with status " << run.status;
  EXPECT_EQ(run.console, expected::banner);
  const std::string kept = dir.files()["IN.NEW"];
  EXPECT_GT(kept.size(), 0U);
  EXPECT_EQ(kept, lines.output.substr(0, kept.size()));
}

// Every signal whose default action ends a process, SIGINT (not acted on)
// and SIGXFSZ (ignored) aside, and last those that report a fault of the
// program itself, which can be sent to it as any other.
std::vector<int> every_ending_signal() {
  std::vector<int> numbers = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGIO,   SIGPWR};
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    numbers.push_back(number);
  }
  numbers.insert(numbers.end(), {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP});
  return numbers;
}

volatile std::sig_atomic_t caught = 0;

// Whether a signal sent to this process arrives. Under qemu-user a program
// for another processor has a signal only where the emulator finds a host
// signal to carry it (qemu 7.2 has none for the two highest real-time
// signals); a program run natively has every signal.
bool arrives(int number) {
  struct sigaction catcher {};
  struct sigaction before {};
  catcher.sa_handler = [](int got) { caught = got; };
  if (::sigaction(number, &catcher, &before) != 0) {
    return false;
  }
  caught = 0;
  const bool sent = ::raise(number) == 0;
  ::sigaction(number, &before, nullptr);
  return sent && caught == number;
}

// The ending signals that reach the program (all of them, but under an
// emulator).
std::vector<int> ending_signals() {
  std::vector<int> numbers = every_ending_signal();
  std::erase_if(numbers, [](int number) { return !arrives(number); });
  return numbers;
}

// Each of the ending signals reaches a program here; where some do not
// (under an emulator), the tests of the ending signals leave those out, and
// this test names them.
TEST(Signals, EveryEndingSignalArrives) {
  std::string missing;
  for (const int number : every_ending_signal()) {
    if (!arrives(number)) {
      missing += std::string(missing.empty() ? "" : ", ") + strsignal(number);
    }
  }
  if (const std::string emulator = emulation(); !missing.empty() && !emulator.empty()) {
    GTEST_SKIP() << "under " << emulator << " these signals cannot be sent, so the tests "
                 << "of the ending signals leave them out: " << missing;
  }
  EXPECT_EQ(missing, "");
}

// The terminal type of every run at a pseudo-terminal here, whatever TERM
// the test was started with (terminfo_entries.h).
constexpr const char* terminal_type = testkit::asking_terminal_type;
const testkit::TerminfoEntries& entries() {
  return testkit::asking_terminal();
}

// ESC 7 and ESC 8, which save the cursor and put it back.
const std::string save_cursor = std::string("\x1b") + '7';
const std::string restore_cursor = std::string("\x1b") + '8';

// The bytes of the screen form at that terminal, as they reach the test
// through the terminal's output processing, which sends a line feed as CR LF.
// The start takes the rows above the last as the scrolling region and the
// run's colours, the cursor kept on its row and taken to column 1; the end
// gives the whole screen back to scrolling and the terminal's own colours,
// the cursor left where it stands.
std::string screen_start(int rows) {
  return save_cursor + "\x1b[1;" + std::to_string(rows - 1) + "r" + restore_cursor +
         "\x1b[1A\r\n\r\x1b[37m\x1b[40m";
}
std::string screen_end(int rows) {
  return save_cursor + "\x1b[1;" + std::to_string(rows) + "r" + restore_cursor + "\x1b[39;49m";
}
// The end of a row on the screen: column 1, then a line feed.
const std::string row_end = "\r\r\n";

// What the program sent, without the line an emulator (qemu-user, the
// build's or the whole system's) adds on the terminal when a signal that
// writes a core file ends it.
std::string without_emulator_report(std::string shown) {
  const std::size_t at = shown.rfind("qemu: uncaught target signal");
  if (!emulation().empty() && at != std::string::npos && shown.ends_with("\r\n")) {
    shown.erase(at);
  }
  return shown;
}

// What a program sends to ask a terminal something: where its cursor
// stands, the primary attributes, the secondary ones.
::testing::AssertionResult asks_nothing(const std::string& shown) {
  for (const std::string_view request : {"\x1b[6n", "\x1b[c", "\x1b[0c", "\x1b[>c"}) {
    if (shown.find(request) != std::string::npos) {
      return ::testing::AssertionFailure()
             << "the terminal was asked " << ::testing::PrintToString(std::string(request)) << ": "
             << ::testing::PrintToString(shown);
    }
  }
  return ::testing::AssertionSuccess();
}

// The program on `file` in `dir`, at the terminal of type `terminal_type`;
// with `limits`, started by a shell that sets them (ulimit) first.
testkit::JobSetup run_in(const ScratchDir& dir, const std::string& file,
                         const std::string& limits = {}) {
  std::vector<std::string> argv;
  if (!limits.empty()) {
    argv = {"/bin/sh", "-c", limits + " && exec \"$@\"", "sh"};
  }
  for (std::string& part : program_command(program_path())) {
    argv.push_back(std::move(part));
  }
  argv.push_back(file);
  return {.argv = argv,
          .cwd = dir.path(),
          .environment = {{"TERM", terminal_type}, {"TERMINFO", entries().folder()}}};
}

// Reads what the terminal is sent until nothing more comes for 20 ms; the
// size of all it was sent.
std::size_t read_sent(PtyJob& job, const PseudoTerminal& terminal) {
  std::size_t before = 0;
  do {
    before = terminal.shown().size();
    job.pump(20);
  } while (terminal.shown().size() != before);
  return before;
}

// How the job ended, within ten seconds, with everything it sent read; none
// when it goes on (the terminal is then still the program's).
std::optional<testkit::JobEnd> end_of(PtyJob& job, const PseudoTerminal& terminal) {
  job.pump_until([&] { return job.end().has_value(); }, 10s);
  read_sent(job, terminal);
  return job.end();
}

// The job's process stops within ten seconds: its state, in /proc, follows
// the command's name in parentheses.
bool wait_stopped(PtyJob& job) {
  const std::string stat = "/proc/" + std::to_string(job.pid()) + "/stat";
  return job.pump_until(
      [&] {
        std::ifstream in(stat);
        std::string state;
        std::getline(in, state);
        const std::size_t name_end = state.rfind(')');
        return name_end != std::string::npos && state.substr(name_end + 1, 3) == " T ";
      },
      10s);
}

// A new size for the terminal, as a terminal emulator sets it when its
// window is resized.
void resize(const PseudoTerminal& terminal, unsigned short rows, unsigned short columns) {
  const winsize size{rows, columns, 0, 0};
  if (::ioctl(terminal.master(), TIOCSWINSZ, &size) != 0) {
    ADD_FAILURE() << "could not resize the terminal";
  }
}

// The terminal gives a reader each key as it comes, without echo: as the
// program sets it while it waits for a key.
bool takes_single_keys(const PseudoTerminal& terminal) {
  return (terminal.settings().c_lflag & (ICANON | ECHO)) == 0;
}

// A run at the pseudo-terminal, of 25 rows, held in the middle: its input is
// a FIFO that the test keeps open, whose first line the program has read,
// and it waits for more with the banner shown.
class HeldRun {
 public:
  HeldRun() : input_(dir_) {
    before_ = terminal_.settings();
    if (input_.held() && terminal_.opened() && entries().compiled()) {
      job_ = std::make_unique<PtyJob>(terminal_, run_in(dir_, "IN.TXT"));
    }
  }

  // False when the host has no pseudo-terminal or no tic.
  [[nodiscard]] bool started() const { return job_ && job_->started(); }
  PtyJob& job() { return *job_; }
  PseudoTerminal& terminal() { return terminal_; }
  const ScratchDir& dir() { return dir_; }
  HeldInput& input() { return input_; }
  [[nodiscard]] const termios& settings_before() const { return before_; }

  // Waits until the first line is read and the banner shown; the size of
  // what the program has sent by then. The terminal keeps its settings
  // through the run.
  std::size_t hold() {
    EXPECT_TRUE(job_->pump_until([&] { return input_.taken(); }, 10s));
    const std::size_t held = read_sent(*job_, terminal_);
    EXPECT_EQ(terminal_.shown(),
              screen_start(25) + line::banner + row_end + line::notice + row_end + row_end);
    EXPECT_TRUE(same_settings(terminal_.settings(), before_));
    return held;
  }
  // What the program has sent since `from`.
  [[nodiscard]] std::string sent_since(std::size_t from) const {
    return terminal_.shown().substr(std::min(from, terminal_.shown().size()));
  }

 private:
  ScratchDir dir_;
  HeldInput input_;
  PseudoTerminal terminal_;
  termios before_{};
  std::unique_ptr<PtyJob> job_;
};

// A signal that ends the run mid-way restores the screen by what it writes
// (the cursor on column 1 already: no line end), leaves the settings as
// they were, keeps a prefix of the output and ends the run by the signal's
// default action.
TEST(Signals, EveryEndingSignalDuringARunPutsTheTerminalBack) {
  for (const int number : ending_signals()) {
    SCOPED_TRACE(strsignal(number));
    HeldRun run;
    if (!run.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const std::size_t held = run.hold();
    run.job().send_signal(number);
    const std::optional<testkit::JobEnd> end = end_of(run.job(), run.terminal());
    ASSERT_TRUE(end) << "the run goes on";
    EXPECT_EQ(end->signal, number) << "it exited with status " << end->status;
    EXPECT_TRUE(same_settings(run.terminal().settings(), run.settings_before()));
    EXPECT_EQ(without_emulator_report(run.sent_since(held)), screen_end(25));
    const std::string kept = run.dir().files()["IN.NEW"];
    EXPECT_EQ(kept, std::string("hello\r\n").substr(0, kept.size()));
  }
}

// The stop signals restore the screen before the program stops; once
// continued, it sets the screen up again, where the cursor then stands,
// before the next message.
TEST(Signals, StopDuringARunPutsTheTerminalBackUntilContinued) {
  for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(number));
    HeldRun run;
    if (!run.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    PtyJob& job = run.job();
    const std::size_t held = run.hold();
    job.send_signal(number);
    ASSERT_TRUE(wait_stopped(job));
    const std::size_t stopped = read_sent(job, run.terminal());
    EXPECT_TRUE(same_settings(run.terminal().settings(), run.settings_before()));
    EXPECT_EQ(run.sent_since(held), screen_end(25));
    job.send_signal(SIGCONT);
    ASSERT_TRUE(run.input().feed("world\r\n"));
    run.input().end();
    const std::optional<testkit::JobEnd> end = end_of(job, run.terminal());
    ASSERT_TRUE(end) << "the run goes on";
    EXPECT_EQ(end->status, 0);
    EXPECT_TRUE(same_settings(run.terminal().settings(), run.settings_before()));
    EXPECT_EQ(run.sent_since(stopped), screen_start(25) + line::success + row_end + screen_end(25));
    EXPECT_EQ(run.dir().files()["IN.NEW"], "hello\r\nworld\r\n");
  }
}

// The program at the pseudo-terminal on a file whose output it cannot write
// (with a file-size limit of 0 the end of the run cannot write the lines
// out), waiting for a key after the failure, the terminal set for it; none
// when it did not come to wait.
std::unique_ptr<PtyJob> wait_for_key(const ScratchDir& dir, PseudoTerminal& terminal) {
  dir.write("LONG.TXT", "one\r\n" + std::string(40000, 'x') + "\r\n");
  auto job = std::make_unique<PtyJob>(terminal, run_in(dir, "LONG.TXT", "ulimit -f 0"));
  const auto waits = [&] {
    return terminal.shown().find(line::key_wait) != std::string::npos &&
           takes_single_keys(terminal);
  };
  if (!job->started() || !job->pump_until(waits, 10s)) {
    ADD_FAILURE() << "no key wait: " << ::testing::PrintToString(terminal.shown());
    return nullptr;
  }
  read_sent(*job, terminal);
  return job;
}

// Stopped while it waits for a key, the program gives the terminal its
// settings back; continued, it takes single keys without echo again.
TEST(Signals, StopDuringTheKeyWaitPutsTheSettingsBackUntilContinued) {
  for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(number));
    ScratchDir dir;
    PseudoTerminal terminal;
    if (!terminal.opened() || !entries().compiled()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const termios before = terminal.settings();
    const std::unique_ptr<PtyJob> job = wait_for_key(dir, terminal);
    ASSERT_TRUE(job);
    const std::size_t waiting = terminal.shown().size();
    job->send_signal(number);
    ASSERT_TRUE(wait_stopped(*job));
    const std::size_t stopped = read_sent(*job, terminal);
    EXPECT_TRUE(same_settings(terminal.settings(), before));
    // The prompt's row is not ended: the cursor goes to the start of the
    // next.
    EXPECT_EQ(terminal.shown().substr(waiting), screen_end(25) + row_end);
    job->send_signal(SIGCONT);
    EXPECT_TRUE(job->pump_until([&] { return takes_single_keys(terminal); }, 10s));
    terminal.type("q");
    const std::optional<testkit::JobEnd> end = end_of(*job, terminal);
    ASSERT_TRUE(end) << "the run goes on";
    EXPECT_EQ(end->status, 1);
    EXPECT_TRUE(same_settings(terminal.settings(), before));
    // The row ended after the key, on the screen set up again.
    EXPECT_EQ(terminal.shown().substr(stopped), screen_start(25) + row_end + screen_end(25));
    EXPECT_EQ(terminal.next_reader_gets(), "");
  }
}

// Ended by a signal while it waits for a key, the program gives the terminal
// its settings back, restores the screen and ends the prompt's row.
TEST(Signals, EndDuringTheKeyWaitPutsTheSettingsBack) {
  for (const int number : {SIGTERM, SIGHUP, SIGSEGV}) {
    SCOPED_TRACE(strsignal(number));
    ScratchDir dir;
    PseudoTerminal terminal;
    if (!terminal.opened() || !entries().compiled()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const termios before = terminal.settings();
    const std::unique_ptr<PtyJob> job = wait_for_key(dir, terminal);
    ASSERT_TRUE(job);
    const std::size_t waiting = terminal.shown().size();
    job->send_signal(number);
    const std::optional<testkit::JobEnd> end = end_of(*job, terminal);
    ASSERT_TRUE(end) << "the run goes on";
    EXPECT_EQ(end->signal, number) << "it exited with status " << end->status;
    EXPECT_TRUE(same_settings(terminal.settings(), before));
    EXPECT_EQ(without_emulator_report(terminal.shown().substr(waiting)), screen_end(25) + row_end);
  }
}

// A change of the terminal's size during a run: the next message sets the
// screen up again with the rows above the new last row, and the end restores
// the whole screen of the new size, as does a signal that ends the run.
TEST(Signals, ResizeDuringARunTakesTheNewSize) {
  for (const bool ended_by_signal : {false, true}) {
    SCOPED_TRACE(ended_by_signal ? "ended by SIGTERM" : "run to its end");
    HeldRun run;
    if (!run.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const std::size_t held = run.hold();
    resize(run.terminal(), 50, 120);
    if (ended_by_signal) {
      run.job().send_signal(SIGTERM);
      const std::optional<testkit::JobEnd> end = end_of(run.job(), run.terminal());
      ASSERT_TRUE(end) << "the run goes on";
      EXPECT_EQ(end->signal, SIGTERM);
      EXPECT_EQ(run.sent_since(held), screen_end(50));
      continue;
    }
    ASSERT_TRUE(run.input().feed("world\r\n"));
    run.input().end();
    const std::optional<testkit::JobEnd> end = end_of(run.job(), run.terminal());
    ASSERT_TRUE(end) << "the run goes on";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(run.sent_since(held), screen_start(50) + line::success + row_end + screen_end(50));
  }
}

// A line of the paste and flood keys: printable, ending in a new line.
std::string typed_line(std::size_t number, std::size_t length) {
  std::string line = "echo " + std::to_string(number) + " ";
  line.resize(length - 1, 'p');
  return line + "\n";
}

std::string lines_of(std::size_t size, std::size_t length) {
  std::string lines;
  for (std::size_t n = 0; lines.size() < size; ++n) {
    lines += typed_line(n, length);
  }
  lines.resize(size - 1);
  return lines + "\n";
}

// What is typed at the terminal around a run held on its input, and what
// else the run meets. The terminal answers questions as a terminal emulator
// does, at once, late or never; the program asks none, so none is answered.
struct KeysCase {
  const char* name;
  Answering answering;
  std::string ahead;  // typed before the program starts, whole lines
  std::string keys;   // typed once the banner is shown
  // What the next reader gets, where the line discipline changes the keys.
  std::optional<std::string> left;
  int line_every_ms = 0;   // the keys go in a line at a time, this far apart
  bool stop = false;       // the run is stopped (SIGTSTP) after the keys and continued
  int signal = 0;          // sent after the keys, instead of the input's end
  bool elsewhere = false;  // standard output on another terminal, where the keys are typed too
};

void PrintTo(const KeysCase& c, std::ostream* out) {
  *out << c.name;
}

const KeysCase keys_cases[] = {
    {.name = "typed_ahead_at_a_terminal_that_answers_late",
     .answering = {true, 1200},
     .ahead = "ls\n",
     .keys = "cd x\npwd\n"},
    {.name = "paste_of_1200_bytes", .answering = {true, 50}, .keys = lines_of(1200, 60)},
    {.name = "flood_of_lines_40_ms_apart",
     .answering = {true, 1200},
     .keys = lines_of(15 * 32, 32),
     .line_every_ms = 40},
    {.name = "quoted_erase_key",
     .answering = {true, 600},
     .keys = "x\x16\x7fy\r",
     .left = "x\x7fy\n"},
    {.name = "quoted_quit_key", .keys = "a\x16\x1c\x62\r", .left = "a\x1c\x62\n"},
    {.name = "interrupt_key_not_acted_on",
     .answering = {true, 50},
     .keys = "\x03ls\n",
     .left = "ls\n"},
    {.name = "stopped_and_continued", .answering = {true, 900}, .keys = "ls -l\n", .stop = true},
    {.name = "sigterm_with_keys_typed",
     .answering = {true, 400},
     .keys = "echo one\n",
     .signal = SIGTERM},
    {.name = "sigquit_with_keys_typed", .keys = "echo two\n", .signal = SIGQUIT},
    {.name = "output_on_another_terminal",
     .answering = {true, 50},
     .keys = "ls\n",
     .elsewhere = true},
};

class TypedKeys : public ::testing::TestWithParam<KeysCase> {};

// Types the case's keys at `terminal`, all at once or a line at a time, and
// waits until their whole lines wait in its input after those typed ahead.
void type_keys(const KeysCase& c, PtyJob& job, PseudoTerminal& terminal) {
  if (c.line_every_ms == 0) {
    terminal.type(c.keys);
  }
  std::string_view keys = c.keys;
  for (auto at = Clock::now(); c.line_every_ms > 0 && !keys.empty();
       at += std::chrono::milliseconds(c.line_every_ms)) {
    job.pump_until([&] { return Clock::now() >= at; }, 1s);
    const std::size_t end = std::min(keys.find('\n'), keys.size() - 1) + 1;
    terminal.type(keys.substr(0, end));
    keys.remove_prefix(end);
  }
  const std::string left = c.left.value_or(c.keys);
  const auto lines = static_cast<int>(c.ahead.size() + left.rfind('\n') + 1);
  EXPECT_TRUE(job.pump_until([&] { return terminal.input_waiting() >= lines; }, 2s))
      << "the keys did not reach the terminal";
}

// Standard output on a terminal that is not the controlling one (another
// window of the same user): it gets the plain lines of a redirected output,
// with the terminal's echo of the keys in among them once the banner is
// shown, and the controlling terminal only its echo of the keys, plain lines.
void expect_elsewhere(const KeysCase& c, const PseudoTerminal& terminal,
                      const PseudoTerminal& other) {
  std::string shown = other.shown();
  const std::size_t echo = shown.find(c.keys, expected::banner.size());
  ASSERT_NE(echo, std::string::npos) << ::testing::PrintToString(shown);
  shown.erase(echo, c.keys.size());
  EXPECT_EQ(shown, expected::banner + expected::success);
  std::string echoed = c.keys;
  echoed.insert(echoed.size() - 1, 1, '\r');
  EXPECT_EQ(terminal.shown(), echoed);
  EXPECT_EQ(other.next_reader_gets(), c.keys);
}

// Keys typed before the program starts and while it runs all stay in the
// terminal's input for the shell, in order, as the line discipline made
// them; the program asks the terminal nothing, leaves its settings as they
// were, and ends at once when its input ends or a signal comes.
TEST_P(TypedKeys, StayInTheTerminalUntouchedAndNothingIsAsked) {
  const KeysCase& c = GetParam();
  ScratchDir dir;
  HeldInput input(dir);
  ASSERT_TRUE(input.held()) << "no input FIFO, or its first line was not taken";
  PseudoTerminal terminal;
  PseudoTerminal other;
  if (!terminal.opened() || !other.opened() || !entries().compiled()) {
    GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
  }
  // The bytes reach the test from the other terminal as they are written.
  termios raw_output = other.settings();
  raw_output.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_TRUE(other.set_settings(raw_output));
  terminal.answer_as(c.answering);
  other.answer_as(c.answering);
  terminal.type(c.ahead);
  const auto ahead = static_cast<int>(c.ahead.size());
  ASSERT_TRUE(wait_until([&] { return terminal.input_waiting() >= ahead; }));
  const termios before = terminal.settings();
  testkit::JobSetup setup = run_in(dir, "IN.TXT");
  if (c.elsewhere) {
    setup.output_file = other.slave_name();
  }
  PtyJob job(terminal, setup);
  ASSERT_TRUE(job.started());
  const PseudoTerminal& screen = c.elsewhere ? other : terminal;
  ASSERT_TRUE(job.pump_until(
      [&] {
        other.serve();
        return screen.shown().find(line::notice) != std::string::npos && input.taken();
      },
      10s))
      << ::testing::PrintToString(screen.shown());
  type_keys(c, job, terminal);
  if (c.elsewhere) {
    other.type(c.keys);
    const auto keys = static_cast<int>(c.keys.size());
    EXPECT_TRUE(job.pump_until([&] { return other.input_waiting() >= keys; }, 2s));
  }
  EXPECT_TRUE(same_settings(terminal.settings(), before)) << "the settings changed during the run";
  if (c.stop) {
    job.send_signal(SIGTSTP);
    ASSERT_TRUE(wait_stopped(job));
    EXPECT_TRUE(same_settings(terminal.settings(), before));
    job.send_signal(SIGCONT);
  }
  const auto last = Clock::now();
  if (c.signal != 0) {
    job.send_signal(c.signal);
  } else {
    input.end();
  }
  const std::optional<testkit::JobEnd> end = end_of(job, terminal);
  ASSERT_TRUE(end) << "the run goes on";
  for (std::size_t before_pump = 0; before_pump != other.shown().size();) {
    before_pump = other.shown().size();
    other.pump(20);
  }
  EXPECT_LT(end->at - last, 1s) << "the run did not end at once";
  if (c.signal != 0) {
    EXPECT_EQ(end->signal, c.signal) << "it exited with status " << end->status;
  } else {
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(dir.files()["IN.NEW"], "hello\r\n");
    EXPECT_NE(screen.shown().find(line::success), std::string::npos);
  }
  // A terminal answers what it was asked, also after the run: an answer
  // would be left in its input.
  EXPECT_TRUE(terminal.answer_what_is_owed(5s));
  EXPECT_TRUE(other.answer_what_is_owed(5s));
  EXPECT_TRUE(same_settings(terminal.settings(), before));
  EXPECT_TRUE(same_settings(other.settings(), raw_output));
  EXPECT_TRUE(asks_nothing(terminal.shown()));
  EXPECT_TRUE(asks_nothing(other.shown()));
  EXPECT_EQ(terminal.next_reader_gets(), c.ahead + c.left.value_or(c.keys));
  if (c.elsewhere) {
    expect_elsewhere(c, terminal, other);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedKeys, ::testing::ValuesIn(keys_cases),
                         [](const ::testing::TestParamInfo<KeysCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace morvalin::e2e
