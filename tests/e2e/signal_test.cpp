// The built program ended, stopped and continued by signals: with standard
// output redirected, and at a pseudo-terminal that the test plays itself
// (it answers the cursor query, sets the window's size, holds the run on a
// FIFO input), checking the bytes the program sends and the terminal's
// settings.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/console_bytes.h"
#include "testkit/terminal_settings.h"
#include "testkit/terminfo_entries.h"

namespace morvalin::e2e {
namespace {

using testkit::same_settings;

using namespace std::chrono_literals;
namespace line = expected::line;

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

// The questions the program asks: where the cursor stands, then the
// device's attributes, whose answer ends the terminal's.
constexpr std::string_view cursor_query = "\x1b[6n\x1b[c";
// The answer to the attributes request: a VT102.
constexpr std::string_view attributes_answer = "\x1b[?6c";

// The descriptors below this that the test may hold open.
constexpr int open_files_to_close = 1024;

// Makes the kernel refuse TIOCSTI to this process and what it starts, as a
// kernel that allows it to no one but the administrator does, without
// changing that for anyone else: a seccomp filter, which needs no privilege.
bool refuse_typing_back() {
#ifdef TIOCSTI
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TIOCSTI, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  return true;
#endif
}

// How the pseudo-terminal is set up beyond its defaults.
struct PtySetup {
  bool refuse_typing_back = false;  // the kernel refuses TIOCSTI to the program
  bool other_output = false;        // standard output on a terminal of its own
};

// What the pseudo-terminal answers as a terminal does: each question in the
// order asked, after a delay, and only the kinds asked of it.
struct TerminalModel {
  std::vector<int> delays_ms;       // per question; the last for any more
  std::vector<std::string> places;  // "row;column" per question; the last for more
  bool position = true;             // answers the position request (CSI 6n)
  bool attributes = true;           // answers the attributes request (CSI c)
};

// A pseudo-terminal that is the controlling terminal, standard input and
// standard output of the program it starts, of the terminal type above. The
// test reads what the program sends to the screen and types for it, also
// before the program starts (`typed_ahead`, whole lines). As a shell runs a
// command, the program runs as a job: a process group of its own in the
// foreground, started by the leader of the terminal's session, which waits
// for it and exits as it does.
class PtyProgram {
 public:
  // With `file_size_limit` not negative, the program starts with that
  // RLIMIT_FSIZE, in bytes.
  PtyProgram(const ScratchDir& dir, const std::vector<std::string>& args,
             std::string_view typed_ahead = {}, long file_size_limit = -1,
             const PtySetup& setup = {})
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
    if (setup.other_output && !open_other(&other_master_, &other_slave_)) {
      return;
    }
    if (setup.other_output) {
      tcgetattr(other_slave_, &other_before_);
    }
    const std::string other = setup.other_output ? ptsname(other_master_) : "";
    if (!typed_ahead.empty()) {
      type(typed_ahead);
      if (!wait_for_input(typed_ahead.size())) {
        ADD_FAILURE() << "the keys typed ahead did not reach the terminal";
      }
    }
    std::vector<std::string> argv = program_command(program_path());
    argv.insert(argv.end(), args.begin(), args.end());
    int job_pipe[2];
    if (::pipe2(job_pipe, O_CLOEXEC) != 0) {
      return;
    }
    child_ = std::make_unique<testkit::RunningChild>([&](int output) {
      ::close(output);
      ::setsid();
      const int tty = ::open(slave.c_str(), O_RDWR);
      if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) {
        ::_exit(126);
      }
      winsize size{25, 80, 0, 0};
      ::ioctl(tty, TIOCSWINSZ, &size);
      // What the test keeps open (the writing end of an input FIFO) stays
      // with the test alone.
      for (int fd = STDERR_FILENO + 1; fd < open_files_to_close; ++fd) {
        if (fd != tty && fd != job_pipe[1]) {
          ::close(fd);
        }
      }
      const pid_t job = ::fork();
      if (job == 0) {
        // Into the foreground before the program starts, which would find
        // itself in the background otherwise.
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, nullptr);
        ::setpgid(0, 0);
        ::tcsetpgrp(tty, ::getpid());
        ::dup2(tty, STDIN_FILENO);
        ::dup2(tty, STDOUT_FILENO);
        if (tty > STDOUT_FILENO) {
          ::close(tty);
        }
        if (!other.empty()) {
          const int out = ::open(other.c_str(), O_RDWR | O_NOCTTY);
          if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
            ::_exit(126);
          }
          ::close(out);
        }
        if (setup.refuse_typing_back && !refuse_typing_back()) {
          ::_exit(126);
        }
        if (::chdir(dir.path().c_str()) != 0) {
          ::_exit(126);
        }
        if (file_size_limit >= 0) {
          const rlimit limit{static_cast<rlim_t>(file_size_limit),
                             static_cast<rlim_t>(file_size_limit)};
          ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::setenv("TERM", query_terminal, 1);
        ::setenv("TERMINFO", terminal_.folder().c_str(), 1);
        testkit::exec_program(argv);
      }
      if (job < 0 || ::write(job_pipe[1], &job, sizeof job) != sizeof job) {
        ::_exit(126);
      }
      int status = 0;
      while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    });
    ::close(job_pipe[1]);
    if (::read(job_pipe[0], &job_, sizeof job_) != sizeof job_) {
      job_ = -1;
    }
    ::close(job_pipe[0]);
  }
  ~PtyProgram() {
    if (job_ > 0) {
      ::kill(job_, SIGKILL);
    }
    child_.reset();  // the session's leader is killed and waited for
    for (const int fd : {slave_, master_, other_slave_, other_master_}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // False when the host has no pseudo-terminal or no tic to compile the
  // terminal type.
  [[nodiscard]] bool started() const { return child_ && job_ > 0 && slave_ >= 0; }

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
  bool read_until(std::string_view text, std::size_t from = 0) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (screen_.find(text, from) == std::string::npos) {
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
  void send_signal(int number) const { ::kill(job_, number); }

  // A new size for the terminal, as a terminal emulator sets it when its
  // window is resized.
  void resize(unsigned short rows, unsigned short columns) const {
    const winsize size{rows, columns, 0, 0};
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) {
      ADD_FAILURE() << "could not resize the terminal";
    }
  }

  // Waits for the program to stop, reading what it sends; false when it
  // did not stop within ten seconds.
  bool wait_stopped() {
    const std::string stat = "/proc/" + std::to_string(job_) + "/stat";
    const bool stopped = wait_until([&] {
      read_some(0);
      std::ifstream in(stat);
      std::string line;
      std::getline(in, line);
      // The state follows the command's name in parentheses.
      const std::size_t name_end = line.rfind(')');
      return name_end != std::string::npos && line.substr(name_end + 1, 3) == " T ";
    });
    read_sent();
    return stopped;
  }

  // Waits until the terminal holds `count` bytes of input that a read would
  // return (in whole lines while it reads by lines); false after ten seconds.
  [[nodiscard]] bool wait_for_input(std::size_t count) const {
    return wait_until([&] {
      int waiting = 0;
      return ::ioctl(slave_, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= count;
    });
  }

  // What is left in the terminal's input for the shell after the run, all of
  // it; the settings are restored after.
  [[nodiscard]] std::string left_input() const { return all_input(slave_); }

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

  // From now on the terminal answers as `model` says; what it types goes
  // in when the terminal takes it, in order, never waiting.
  void answer_as(TerminalModel model) {
    model_ = std::move(model);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  // Keys typed at `at`, after whatever is due before then or at the same time.
  void type_at(std::chrono::steady_clock::time_point at, std::string keys) {
    if (!keys.empty()) {
      out_.emplace(at, Typing{std::move(keys), true, false, 0});
    }
  }
  // No more keys are typed but those already going in; answers still come.
  void stop_typing() {
    std::erase_if(out_, [](const auto& item) { return item.second.key && item.second.done == 0; });
  }
  // When each question came, and when its answer is due.
  [[nodiscard]] const std::vector<std::chrono::steady_clock::time_point>& questions() const {
    return questions_;
  }
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> answer_due(
      std::size_t question) const {
    if (question >= answers_due_.size()) {
      return std::nullopt;
    }
    return answers_due_[question];
  }
  // The keys the terminal has taken, in order; and of them those it took
  // while it owed no answer.
  [[nodiscard]] const std::string& typed() const { return typed_; }
  [[nodiscard]] const std::string& typed_while_nothing_owed() const { return typed_free_; }
  // Reads, answers and types until `done` holds; false when `limit` passed.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) {
        return false;
      }
      read_some(5);
    }
    return true;
  }
  // Until everything the terminal is to send has gone in.
  bool run_out(std::chrono::milliseconds limit) {
    return run_until([&] { return out_.empty(); }, limit);
  }
  // The program's exit status, -1 for a signal, or none when it did not end
  // within `limit` (it is then killed).
  std::optional<int> wait_exit_within(std::chrono::milliseconds limit) {
    if (!run_until([&] { return child_->ended(); }, limit)) {
      ::kill(job_, SIGKILL);
      child_->finish();
      return std::nullopt;
    }
    return child_->finish().status;
  }
  [[nodiscard]] bool ended() { return child_->ended(); }

  // The other terminal that standard output is on: what the program sent
  // to it, its settings before the run and now, and what is left in its input.
  [[nodiscard]] std::string other_screen() const {
    std::string shown;
    char buffer[4096];
    pollfd ready{other_master_, POLLIN, 0};
    while (::poll(&ready, 1, 20) > 0) {
      const ssize_t got = ::read(other_master_, buffer, sizeof buffer);
      if (got <= 0) {
        break;
      }
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    return shown;
  }
  [[nodiscard]] const termios& other_settings_before() const { return other_before_; }
  [[nodiscard]] termios other_settings() const {
    termios now{};
    tcgetattr(other_slave_, &now);
    return now;
  }
  void type_other(std::string_view keys) const {
    if (::write(other_master_, keys.data(), keys.size()) < 0) {
      ADD_FAILURE() << "could not type at the other terminal";
    }
  }
  [[nodiscard]] std::string other_left_input() const { return all_input(other_slave_); }

  // Reads whatever the program has sent so far; the size of all it sent.
  std::size_t read_sent() {
    while (read_some(20)) {
    }
    return screen_.size();
  }

 private:
  struct Typing {
    std::string bytes;
    bool key = true;           // typed by the user, not sent by the terminal
    bool ends_answer = false;  // the last answer to a question
    std::size_t done = 0;
  };

  static bool open_other(int* master, int* slave) {
    *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) {
      return false;
    }
    *slave = ::open(ptsname(*master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The bytes reach the test as the program writes them.
    termios settings{};
    if (*slave < 0 || tcgetattr(*slave, &settings) != 0) {
      return false;
    }
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    return tcsetattr(*slave, TCSANOW, &settings) == 0;
  }

  // All that waits in the input of the terminal whose slave is `fd`; its
  // settings are restored after.
  static std::string all_input(int fd) {
    termios kept{};
    tcgetattr(fd, &kept);
    termios unbuffered = kept;
    unbuffered.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    unbuffered.c_cc[VMIN] = 0;
    unbuffered.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &unbuffered);
    std::string left;
    char buffer[256];
    for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      left.append(buffer, static_cast<std::size_t>(got));
    }
    tcsetattr(fd, TCSANOW, &kept);
    return left;
  }

  bool read_some(int wait_ms) {
    if (model_) {
      deliver();
      if (!out_.empty()) {
        const auto next = std::chrono::duration_cast<std::chrono::milliseconds>(
            out_.begin()->first - std::chrono::steady_clock::now());
        wait_ms = static_cast<int>(std::clamp<long long>(next.count(), 1, wait_ms));
      }
    }
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, wait_ms) <= 0) {
      if (model_) {
        deliver();
      }
      return false;
    }
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      return false;
    }
    screen_.append(buffer, static_cast<std::size_t>(got));
    if (model_) {
      look_for_questions();
      deliver();
    }
    return true;
  }

  // The questions in what the program sent, each answered once.
  void look_for_questions() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t at = 0; (at = screen_.find("\x1b[6n", position_seen_)) != std::string::npos;) {
      position_seen_ = at + 1;
      questions_.push_back(now);
      const std::size_t n = questions_.size() - 1;
      const int delay = model_->delays_ms[std::min(n, model_->delays_ms.size() - 1)];
      // A terminal answers in order, however late.
      auto due = now + std::chrono::milliseconds(delay);
      if (!answers_due_.empty()) {
        due = std::max(due, answers_due_.back());
      }
      answers_due_.push_back(due);
      ++owed_;
      if (model_->position) {
        const std::string& place = model_->places[std::min(n, model_->places.size() - 1)];
        out_.emplace(due, Typing{"\x1b[" + place + "R", false, !model_->attributes, 0});
      }
    }
    for (std::size_t at = 0;
         (at = screen_.find("\x1b[c", attributes_seen_)) != std::string::npos;) {
      attributes_seen_ = at + 1;
      const std::size_t n = attributes_asked_++;
      if (model_->attributes && n < answers_due_.size()) {
        out_.emplace(answers_due_[n], Typing{std::string(attributes_answer), false, true, 0});
      }
    }
  }

  // Types what is due, as far as the terminal takes it.
  void deliver() {
    const auto now = std::chrono::steady_clock::now();
    while (!out_.empty() && out_.begin()->first <= now) {
      Typing& item = out_.begin()->second;
      const ssize_t put =
          ::write(master_, item.bytes.data() + item.done, item.bytes.size() - item.done);
      if (put <= 0) {
        return;
      }
      const std::string_view went(item.bytes.data() + item.done, static_cast<std::size_t>(put));
      item.done += static_cast<std::size_t>(put);
      if (item.key) {
        typed_ += went;
        if (owed_ == 0) {
          typed_free_ += went;
        }
      }
      if (item.done == item.bytes.size()) {
        if (item.ends_answer && owed_ > 0) {
          --owed_;
        }
        out_.erase(out_.begin());
      }
    }
  }

  testkit::TerminfoEntries terminal_;
  pid_t job_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<testkit::RunningChild> child_;
  std::string screen_;
  termios before_{};
  int other_master_ = -1;
  int other_slave_ = -1;
  termios other_before_{};
  std::optional<TerminalModel> model_;
  std::multimap<std::chrono::steady_clock::time_point, Typing> out_;
  std::vector<std::chrono::steady_clock::time_point> questions_;
  std::vector<std::chrono::steady_clock::time_point> answers_due_;
  std::size_t position_seen_ = 0;
  std::size_t attributes_seen_ = 0;
  std::size_t attributes_asked_ = 0;
  int owed_ = 0;
  std::string typed_;
  std::string typed_free_;
};

// What the kernel answers a process, the controlling process of a fresh
// pseudo-terminal, that asks to put bytes into its input as though typed
// (TIOCSTI), with a seccomp filter that refuses it or without: the errno
// of a call that hands over no byte (EFAULT where the call is allowed, on
// the null address), or -1 when the probe could not be made. That call is
// how the program pushes back keys it read with the answer to its cursor
// query; many kernels refuse it to all but the administrator.
int typing_back_answer(bool refused) {
#ifdef TIOCSTI
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return -1;
  }
  const std::string slave = ptsname(master);
  const testkit::ChildResult probe = testkit::run_child([&](int /*output*/) {
    ::setsid();
    const int tty = ::open(slave.c_str(), O_RDWR);
    if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0 || (refused && !refuse_typing_back())) {
      ::_exit(255);
    }
    ::_exit(::ioctl(tty, TIOCSTI, nullptr) < 0 ? errno : 0);
  });
  ::close(master);
  return probe.status == 255 ? -1 : probe.status;
#else
  static_cast<void>(refused);
  return -1;
#endif
}

bool terminal_takes_keys_back() {
  return typing_back_answer(false) == EFAULT;
}

// A seccomp filter can make the kernel refuse TIOCSTI to a process here.
bool typing_back_can_be_refused() {
  return typing_back_answer(true) == EPERM;
}

// Every signal whose default action ends a process, SIGINT (not acted on)
// and SIGXFSZ (ignored) aside, and those that report a fault of the program.
std::vector<int> every_ending_signal() {
  std::vector<int> numbers = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGIO,   SIGPWR};
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
    numbers.push_back(number);
  }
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

// A run at the pseudo-terminal held in the middle: its input is a FIFO the
// test keeps open, the terminal answers that its cursor stands on row 5,
// and the program has read the first line and waits for more, with the
// banner shown on rows 5 to 7.
class HeldRun {
 public:
  HeldRun() {
    const std::string fifo = dir_.path() + "/IN.TXT";
    if (::mkfifo(fifo.c_str(), 0644) != 0) {
      return;
    }
    feed_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (feed_ < 0 || !feed("@X0Fhello\r\n")) {
      return;
    }
    program_ = std::make_unique<PtyProgram>(dir_, std::vector<std::string>{"IN.TXT"});
  }
  ~HeldRun() {
    program_.reset();
    close_input();
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  [[nodiscard]] bool started() const { return program_ && program_->started(); }
  PtyProgram& program() { return *program_; }
  const ScratchDir& dir() { return dir_; }

  // Answers the cursor query and waits until the first line is read; the
  // size of what the program has sent by then.
  std::size_t hold() {
    EXPECT_TRUE(program_->read_until(cursor_query));
    program_->type("\x1b[5;1R\x1b[?6c");
    EXPECT_TRUE(wait_until([&] {
      int waiting = 0;
      return ::ioctl(feed_, FIONREAD, &waiting) == 0 && waiting == 0;
    }));
    return program_->read_sent();
  }

  bool feed(std::string_view bytes) const {
    return ::write(feed_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // The end of the input: the program goes on to its end.
  void close_input() {
    if (feed_ >= 0) {
      ::close(feed_);
      feed_ = -1;
    }
  }

 private:
  ScratchDir dir_;
  int feed_ = -1;
  std::unique_ptr<PtyProgram> program_;
};

// What restores the terminal after the banner of a held run: the whole
// screen of 25 rows scrolling, the cursor below the banner.
constexpr std::string_view restored_after_banner = "\x1b[1;25r\x1b[8;1H";

// A signal that ends the run mid-way restores the terminal, ends it with
// 128 + its number and keeps a prefix of the output.
TEST(Signals, EveryEndingSignalDuringARunPutsTheTerminalBack) {
  for (const int number : ending_signals()) {
    SCOPED_TRACE(strsignal(number));
    HeldRun run;
    if (!run.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const termios before = run.program().settings_before();
    const std::size_t held = run.hold();
    run.program().send_signal(number);
    EXPECT_EQ(run.program().wait_exit(), 128 + number);
    EXPECT_TRUE(same_settings(run.program().settings(), before));
    EXPECT_EQ(run.program().screen().substr(held), restored_after_banner);
    const std::string kept = run.dir().files()["IN.NEW"];
    EXPECT_EQ(kept, std::string("hello\r\n").substr(0, kept.size()));
  }
}

// The stop signals restore the terminal before the program stops; once
// continued, it takes the screen up again at the next message, where the
// terminal's cursor then stands.
TEST(Signals, StopDuringARunPutsTheTerminalBackUntilContinued) {
  for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(number));
    HeldRun run;
    if (!run.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    PtyProgram& program = run.program();
    const termios before = program.settings_before();
    const std::size_t held = run.hold();
    program.send_signal(number);
    ASSERT_TRUE(program.wait_stopped());
    EXPECT_TRUE(same_settings(program.settings(), before));
    EXPECT_EQ(program.screen().substr(held), restored_after_banner);
    const std::size_t stopped = program.read_sent();
    program.send_signal(SIGCONT);
    ASSERT_TRUE(run.feed("world\r\n"));
    run.close_input();
    // The shell has written two rows meanwhile: the cursor is on row 10.
    ASSERT_TRUE(program.read_until(cursor_query, stopped));
    program.type("\x1b[10;1R\x1b[?6c");
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_TRUE(same_settings(program.settings(), before));
    // The text area of the screen taken up again, the last message at the
    // cursor, the whole screen restored.
    EXPECT_EQ(program.screen().substr(stopped), std::string(cursor_query) + "\x1b[1;24r\x1b[10;1H" +
                                                    line::success +
                                                    "\x1b[11;1H\x1b[1;25r\x1b[11;1H");
    EXPECT_EQ(run.dir().files()["IN.NEW"], "hello\r\nworld\r\n");
  }
}

// While the program waits for the answer to its cursor query, the terminal
// takes keys without echo; a signal that ends the program then must give the
// terminal its settings back.
// Stopped while it waits for a key, the program gives the terminal its
// settings back; continued, it takes single keys without echo again.
TEST(Signals, StopDuringTheKeyWaitPutsTheSettingsBackUntilContinued) {
  for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(number));
    ScratchDir dir;
    // With a file-size limit of 0 the end of run cannot write the lines out.
    dir.write("LONG.TXT", "one\r\n" + std::string(40000, 'x') + "\r\n");
    PtyProgram program(dir, {"LONG.TXT"}, {}, 0);
    if (!program.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    const termios before = program.settings_before();
    const auto single_keys = [&] { return (program.settings().c_lflag & (ICANON | ECHO)) == 0; };
    ASSERT_TRUE(program.read_until(cursor_query));
    program.type("\x1b[1;1R\x1b[?6c");
    ASSERT_TRUE(program.read_until(line::key_wait));
    ASSERT_TRUE(wait_until(single_keys));
    const std::size_t waiting = program.read_sent();
    program.send_signal(number);
    ASSERT_TRUE(program.wait_stopped());
    EXPECT_TRUE(same_settings(program.settings(), before));
    // The cursor goes to the row below the prompt (the terminal sends the
    // line feed as CR LF).
    EXPECT_EQ(program.screen().substr(waiting), "\x1b[1;25r\x1b[8;32H\r\r\n");
    const std::size_t stopped = program.read_sent();
    program.send_signal(SIGCONT);
    EXPECT_TRUE(wait_until(single_keys));
    program.type("q");
    // The line ended after the key takes the screen up again, on row 12.
    ASSERT_TRUE(program.read_until(cursor_query, stopped));
    program.type("\x1b[12;1R\x1b[?6c");
    EXPECT_EQ(program.wait_exit(), 1);
    EXPECT_TRUE(same_settings(program.settings(), before));
    EXPECT_EQ(program.screen().substr(stopped),
              std::string(cursor_query) + "\x1b[1;24r\x1b[13;1H\x1b[1;25r\x1b[13;1H");
  }
}

// A change of the terminal's size during a run: the next message takes the
// rows above the new last row and the new width, and the end restores the
// whole screen of the new size, as does a signal that ends the run.
TEST(Signals, ResizeDuringARunTakesTheNewSize) {
  for (const bool ended_by_signal : {false, true}) {
    SCOPED_TRACE(ended_by_signal ? "ended by SIGTERM" : "run to its end");
    HeldRun run;
    if (!run.started()) {
      GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
    }
    PtyProgram& program = run.program();
    const std::size_t held = run.hold();
    program.resize(50, 120);
    if (ended_by_signal) {
      program.send_signal(SIGTERM);
      EXPECT_EQ(program.wait_exit(), 128 + SIGTERM);
      EXPECT_EQ(program.screen().substr(held), "\x1b[1;50r\x1b[8;1H");
      continue;
    }
    ASSERT_TRUE(run.feed("world\r\n"));
    run.close_input();
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_EQ(program.screen().substr(held),
              "\x1b[1;49r\x1b[8;1H" + line::success + "\x1b[9;1H\x1b[1;50r\x1b[9;1H");
  }
}

TEST(Signals, TerminationDuringTheCursorQueryPutsTheTerminalBack) {
  for (const int number : ending_signals()) {
    SCOPED_TRACE(strsignal(number));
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
  program.type("\x1b[25;1R\x1b[?6c");
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_NE(program.screen().find(line::success), std::string::npos) << program.screen();
  EXPECT_TRUE(same_settings(program.settings(), before));
  EXPECT_EQ(dir.files(),
            (std::map<std::string, std::string>{{"IN.TXT", "@X0Fa\r\n"}, {"IN.NEW", "a\r\n"}}));
}

constexpr std::string_view cursor_report = "\x1b[25;1R\x1b[?6c";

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
    EXPECT_NE(screen.find(line::success), std::string::npos) << screen;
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

namespace morvalin::e2e {
namespace {

// A line of the paste and flood keys: printable, ending in a new line.
std::string typed_line(std::size_t number, std::size_t length) {
  std::string line = "echo " + std::to_string(number) + " ";
  line.resize(length - 1, 'p');
  return line + "\n";
}

std::string paste_of(std::size_t size) {
  std::string paste;
  for (std::size_t n = 0; paste.size() < size; ++n) {
    paste += typed_line(n, 60);
  }
  paste.resize(size - 1);
  return paste + "\n";
}

// What the terminal answers and what is typed at it around a short run, and
// around one held in the middle.
struct AnswerCase {
  const char* name;
  int delay_ms = 50;  // of the first answer; later ones come 50 ms after their question
  bool position = true;
  bool attributes = true;
  std::string at_once;  // typed as the question comes
  std::string later;    // typed `later_ms` after the question
  int later_ms = 0;
  int paste = 0;     // 1,200 bytes typed right after the first answer (1), or right before (-1)
  int flood_ms = 0;  // a line of 32 bytes every 40 ms, from the question on
  int signal = 0;    // sent `signal_ms` after the question
  int signal_ms = 0;
  bool stop = false;  // a held run, stopped after the banner and continued
  std::string left;   // what the line discipline makes of the keys, where it changes them
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

// The bytes of the short run after the questions, at a terminal whose
// cursor is on its last row (25), as the terminal answers or as the run
// takes it to be without an answer.
const std::string short_run = "\x1b[1;24r\x1b[24;1H\r\n\x1b[24;1H" + line::banner +
                              "\x1b[24;1H\r\n\x1b[24;1H\x1b[24;1H" + line::notice +
                              "\x1b[24;1H\r\n\x1b[24;1H\x1b[24;1H\r\n\x1b[24;1H\x1b[24;1H" +
                              line::success + "\x1b[24;1H\r\n\x1b[24;1H\x1b[1;25r\x1b[24;1H";

class TerminalAnswers : public ::testing::TestWithParam<std::tuple<AnswerCase, bool>> {};

TEST_P(TerminalAnswers, LeaveTheTypedKeysAndNothingElse) {
  // Named, not bound: clang 14 cannot capture a structured binding.
  const AnswerCase& c = std::get<0>(GetParam());
  const bool refused = std::get<1>(GetParam());
  ScratchDir dir;
  int feed = -1;
  if (c.stop) {
    const std::string fifo = dir.path() + "/IN.TXT";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(::write(feed, "@X0Fa\r\n", 7), 7);
  } else {
    dir.write("IN.TXT", "@X0Fa\r\n");
  }
  const bool takes_back = terminal_takes_keys_back();
  if (refused && !takes_back) {
    GTEST_SKIP() << "the kernel refuses TIOCSTI here already: the table without it covers this";
  }
  if (refused && !typing_back_can_be_refused()) {
    GTEST_SKIP() << "no seccomp filter can be set here (an emulator, or a kernel without it)";
  }
  PtyProgram program(dir, {"IN.TXT"}, {}, -1, {.refuse_typing_back = refused});
  if (!program.started()) {
    if (feed >= 0) {
      ::close(feed);
    }
    GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
  }
  const termios before = program.settings_before();
  program.answer_as({.delays_ms = {c.delay_ms, 50},
                     .places = {"25;1", "10;1"},
                     .position = c.position,
                     .attributes = c.attributes});
  ASSERT_TRUE(program.run_until([&] { return !program.questions().empty(); }, 10s));
  const auto asked = program.questions().front();
  const auto due = *program.answer_due(0);
  program.type_at(asked, c.at_once);
  program.type_at(asked + std::chrono::milliseconds(c.later_ms), c.later);
  if (c.paste != 0) {
    program.type_at(c.paste > 0 ? due : due - 1ms, paste_of(1200));
  }
  for (int at = 0; at < c.flood_ms; at += 40) {
    program.type_at(asked + std::chrono::milliseconds(at), typed_line(at / 40, 32));
  }
  std::size_t stopped = 0;
  if (c.signal != 0) {
    program.run_until(
        [&] {
          return std::chrono::steady_clock::now() >= asked + std::chrono::milliseconds(c.signal_ms);
        },
        10s);
    program.send_signal(c.signal);
  }
  if (c.stop) {
    // The first line is read once the whole banner is shown.
    ASSERT_TRUE(program.run_until(
        [&] {
          int waiting = 0;
          return ::ioctl(feed, FIONREAD, &waiting) == 0 && waiting == 0;
        },
        10s));
    program.send_signal(SIGTSTP);
    ASSERT_TRUE(program.wait_stopped());
    stopped = program.read_sent();
    program.send_signal(SIGCONT);
    ASSERT_EQ(::write(feed, "b\r\n", 3), 3);
    ::close(feed);
  }
  const std::optional<int> status = program.wait_exit_within(20s);
  ASSERT_TRUE(status.has_value()) << "the run did not end within 20 s";
  if (c.flood_ms > 0) {
    // The run ended with its work, while the flood still went on; the rest
    // of the flood would change nothing.
    EXPECT_LT(program.typed().size(), static_cast<std::size_t>(c.flood_ms / 40 * 32));
    program.stop_typing();
  }
  // The terminal answers also after the program has ended.
  EXPECT_TRUE(program.run_out(10s));
  EXPECT_EQ(*status, c.signal != 0 ? 128 + c.signal : 0);
  EXPECT_TRUE(same_settings(program.settings(), before));
  const std::string& screen = program.screen();
  EXPECT_EQ(screen.substr(0, cursor_query.size()), cursor_query);
  if (!c.stop && c.signal == 0) {
    EXPECT_EQ(screen.substr(cursor_query.size(), short_run.size()), short_run);
  }
  if (c.stop) {
    // The screen taken up again where the second answer puts the cursor.
    EXPECT_EQ(screen.substr(stopped, cursor_query.size()), cursor_query);
    EXPECT_NE(screen.find("\x1b[1;24r\x1b[10;1H" + line::success, stopped), std::string::npos)
        << ::testing::PrintToString(screen.substr(stopped));
  }
  for (const std::string_view answer : {"25;1R", "10;1R", "?6c"}) {
    EXPECT_EQ(screen.find(answer), std::string::npos) << answer << " echoed";
  }
  // Where the kernel refuses TIOCSTI, the keys typed while an answer is owed
  // are lost; where it allows it, no key is.
  const std::string typed = refused || !takes_back ? program.typed_while_nothing_owed()
                            : c.left.empty()       ? program.typed()
                                                   : c.left;
  EXPECT_EQ(program.left_input(), typed);
}

const AnswerCase answer_cases[] = {
    {.name = "answered_at_once"},
    {.name = "answered_at_once_keys_typed", .at_once = "ls -l\n"},
    {.name = "answered_0_6_s_late", .delay_ms = 600},
    {.name = "answered_0_6_s_late_keys_typed", .delay_ms = 600, .at_once = "ls -l\n"},
    {.name = "answered_1_2_s_late", .delay_ms = 1200},
    {.name = "answered_1_2_s_late_keys_typed", .delay_ms = 1200, .at_once = "ls -l\n"},
    {.name = "answered_2_5_s_late", .delay_ms = 2500},
    {.name = "answered_2_5_s_late_keys_typed", .delay_ms = 2500, .at_once = "cd x\npwd\n"},
    {.name = "paste_right_after_the_answer", .paste = 1},
    {.name = "paste_right_before_the_answer", .paste = -1},
    {.name = "paste_right_after_a_late_answer", .delay_ms = 600, .paste = 1},
    {.name = "quoted_erase_with_a_late_answer",
     .delay_ms = 1200,
     .at_once = "x\x16\x7fy\r",
     .left = "x\x7fy\n"},
    {.name = "quoted_erase_typed_while_the_end_waits",
     .delay_ms = 1200,
     .later = "x\x16\x7fy\r",
     .later_ms = 800,
     .left = "x\x7fy\n"},
    {.name = "quoted_quit_key_with_a_late_answer",
     .delay_ms = 1200,
     .at_once = "a\x16\x1c\x62\r",
     .left = "a\x1c\x62\n"},
    {.name = "flood_of_8_s_with_a_late_answer", .delay_ms = 1200, .flood_ms = 8000},
    {.name = "late_first_answer_after_a_stop", .delay_ms = 900, .stop = true},
    {.name = "sigterm_during_the_wait_keys_typed",
     .delay_ms = 400,
     .at_once = "echo one\n",
     .signal = SIGTERM,
     .signal_ms = 300},
    {.name = "sigquit_during_the_end_wait_keys_typed",
     .delay_ms = 1200,
     .at_once = "echo two\n",
     .signal = SIGQUIT,
     .signal_ms = 1100},
    {.name = "attributes_only_0_6_s_late_keys_typed",
     .delay_ms = 600,
     .position = false,
     .at_once = "ls\n"},
    {.name = "position_only_keys_typed", .attributes = false, .at_once = "ls\n"},
    {.name = "nothing_answered_keys_typed",
     .position = false,
     .attributes = false,
     .at_once = "ls\n"},
};

std::string answer_case_name(const ::testing::TestParamInfo<std::tuple<AnswerCase, bool>>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) ? "_typing_back_refused" : "");
}

// Standard output on a terminal that is not the controlling one (another
// window of the same user): it gets the stream form, nothing asks either
// terminal anything, neither has its settings changed, and keys typed at
// the other terminal during the run stay in its input.
TEST(TerminalAnswersElsewhere, StandardOutputOnAnotherTerminalGetsTheStreamForm) {
  ScratchDir dir;
  const std::string fifo = dir.path() + "/IN.TXT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  ASSERT_EQ(::write(feed, "@X0Fa\r\n", 7), 7);
  PtyProgram program(dir, {"IN.TXT"}, {}, -1, {.other_output = true});
  if (!program.started()) {
    ::close(feed);
    GTEST_SKIP() << "no pseudo-terminal on this host, or no tic";
  }
  std::string shown;
  ASSERT_TRUE(wait_until([&] {
    shown += program.other_screen();
    return shown.find("BASE.NEW.") != std::string::npos;
  })) << shown;
  program.type_other("ls\n");
  ASSERT_EQ(::write(feed, "b\r\n", 3), 3);
  ::close(feed);
  EXPECT_EQ(program.wait_exit(), 0);
  shown += program.other_screen();
  // The other terminal echoes the keys itself, as it did before the run,
  // in among the program's bytes.
  const std::size_t echo = shown.find("ls\n", expected::banner.size());
  ASSERT_NE(echo, std::string::npos) << shown;
  shown.erase(echo, 3);
  EXPECT_EQ(shown, expected::banner + expected::success);
  EXPECT_EQ(program.screen(), "");
  EXPECT_TRUE(same_settings(program.settings(), program.settings_before()));
  EXPECT_TRUE(same_settings(program.other_settings(), program.other_settings_before()));
  EXPECT_EQ(program.other_left_input(), "ls\n");
  EXPECT_EQ(program.left_input(), "");
  EXPECT_EQ(dir.files()["IN.NEW"], "a\r\nb\r\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalAnswers,
                         ::testing::Combine(::testing::ValuesIn(answer_cases), ::testing::Bool()),
                         answer_case_name);

}  // namespace
}  // namespace morvalin::e2e
