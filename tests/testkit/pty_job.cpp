/*
 * Plays a terminal at the master side of a pseudo-terminal and runs a command at its slave side.
 * PtyJob forks a session leader, which takes the slave as its controlling terminal, forks the
 * command and, if asked, a reader beside it, then sends the command's process number and later its
 * wait status through one pipe. The test's side has no thread: output is gathered, questions are
 * noticed and answers are written while something pumps, and each round reads first, then queues
 * new answers, then writes those that are due.
 */
#include "testkit/pty_job.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "testkit/child_process.h"

namespace morvalin::testkit {

namespace {

// The descriptors below this that the test may hold open (the writing end
// of an input FIFO, say), which no process of the job may keep.
constexpr int open_files_to_close = 1024;

// Each question a terminal emulator answers, with its answer: where the
// cursor stands (on the last row), the primary attributes, the secondary.
const std::array<std::pair<std::string_view, std::string_view>, 5> questions = {{
    {"\x1b[6n", "\x1b[25;1R"},
    {"\x1b[c", xterm_attributes},
    {"\x1b[0c", xterm_attributes},
    {"\x1b[>c", "\x1b[>41;378;0c"},
    {"\x1b[>0c", "\x1b[>41;378;0c"},
}};

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) {
    ++count;
  }
  return count;
}

void close_all_but(std::initializer_list<int> kept) {
  for (int fd = STDERR_FILENO + 1; fd < open_files_to_close; ++fd) {
    if (std::find(kept.begin(), kept.end(), fd) == kept.end()) {
      ::close(fd);
    }
  }
}

// In the job's process: once the session's leader has put it in the
// foreground, the command.
[[noreturn]] void run_command_of(const JobSetup& setup, int tty, int go, int input) {
  // Blocks until the leader's byte arrives; end of file gives 0 and the job exits with 126. The
  // job closed its own copy of go[1] beforehand, since holding it would keep that end of file from
  // ever coming.
  char ready = 0;
  if (::read(go, &ready, 1) != 1) {
    ::_exit(126);
  }
  ::dup2(input >= 0 ? input : tty, STDIN_FILENO);
  ::dup2(tty, STDOUT_FILENO);
  ::dup2(tty, STDERR_FILENO);
  // Opened before the chdir below, so a relative path counts from the test's folder and not from
  // setup.cwd. Standard error stays on the terminal.
  if (!setup.output_file.empty()) {
    const int out = ::open(setup.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
      ::_exit(126);
    }
  }
  // The originals of the descriptors duplicated above go too, which leaves the command with 0, 1
  // and 2.
  close_all_but({});
  // A signal that dumps core ends the command all the same, without a file.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (::chdir(setup.cwd.c_str()) != 0) {
    ::_exit(126);
  }
  for (const auto& [name, value] : setup.environment) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  exec_program(setup.argv);
}

// In the reader's process: everything the terminal gives, to its end of
// file, to the test and to the command.
[[noreturn]] void read_terminal(pid_t job, int tty, int log, int to_command) {
  ::setpgid(0, job);
  // The command may end, or close its input, before the terminal's end of file. With SIGPIPE
  // ignored the write to it merely fails, and the reader goes on logging for the test.
  std::signal(SIGPIPE, SIG_IGN);
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(tty, buffer, sizeof buffer)) > 0;) {
    if (::write(log, buffer, static_cast<std::size_t>(got)) != got) {
      ::_exit(3);
    }
    [[maybe_unused]] const ssize_t handed =
        ::write(to_command, buffer, static_cast<std::size_t>(got));
  }
  ::_exit(0);
}

// In the session's leader: the job's process number, then its wait status,
// go to `status`.
[[noreturn]] void lead_session(const std::string& slave, const JobSetup& setup, int status,
                               int log) {
  // Close-on-exec does nothing for a process that never execs, so the leader drops what it
  // inherited by hand, the test's master descriptor included.
  close_all_but({status, log});
  ::setsid();
  // TIOCSCTTY needs a session leader that has no controlling terminal yet, so setsid has to come
  // before it.
  const int tty = ::open(slave.c_str(), O_RDWR);
  int go[2];
  int input[2] = {-1, -1};
  if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0 || ::pipe(go) != 0 ||
      (setup.reader && ::pipe(input) != 0)) {
    ::_exit(126);
  }
  const pid_t job = ::fork();
  if (job == 0) {
    ::close(go[1]);
    if (input[1] >= 0) {
      ::close(input[1]);
    }
    run_command_of(setup, tty, go[0], input[0]);
  }
  ::setpgid(job, job);
  ::tcsetpgrp(tty, job);
  // Forked once the job's process group exists and is in the foreground: the reader joins that
  // group, and a read from a background group would stop it with SIGTTIN.
  if (setup.reader && ::fork() == 0) {
    ::close(input[0]);
    read_terminal(job, tty, log, input[1]);
  }
  ::close(log);
  // The leader must not keep the writing end of the command's input, or the command would see no
  // end of file there after the reader has gone.
  for (const int fd : {input[0], input[1], go[0]}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  // The process number is in the pipe before the job is released, and the wait status follows it;
  // PtyJob reads the two in this order.
  write_all(status, std::string_view(reinterpret_cast<const char*>(&job), sizeof job));
  write_all(go[1], "g");
  int ended = 0;
  while (::waitpid(job, &ended, 0) < 0 && errno == EINTR) {
  }
  write_all(status, std::string_view(reinterpret_cast<const char*>(&ended), sizeof ended));
  // Reaps the reader as well, until wait fails with ECHILD. The leader stays that long because the
  // exit of a session's leader hangs up its terminal.
  while (::wait(nullptr) > 0 || errno == EINTR) {
  }
  ::_exit(0);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  // Non-blocking, so that serve() can read until nothing is left; O_NOCTTY keeps the terminal from
  // becoming the test's own controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname(master_) == nullptr) {
    return;
  }
  // Copied at once, because ptsname returns a buffer that a later call may overwrite.
  name_ = ptsname(master_);
  const winsize size{25, 80, 0, 0};
  ::ioctl(master_, TIOCSWINSZ, &size);
  // Held open for the object's whole life: on Linux the master's reads fail once no slave
  // descriptor is open, and input nobody has read must outlast the job.
  slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal() {
  for (const int fd : {slave_, master_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

termios PseudoTerminal::settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

bool PseudoTerminal::set_settings(const termios& settings) const {
  return tcsetattr(slave_, TCSANOW, &settings) == 0;
}

void PseudoTerminal::type(std::string_view keys) {
  // A full input queue gives EAGAIN, and pumping lets the job's side move on before the next try.
  // Keys not taken within ten seconds are dropped without notice.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!keys.empty() && Clock::now() < give_up) {
    const ssize_t put = ::write(master_, keys.data(), keys.size());
    if (put > 0) {
      keys.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else {
      pump(5);
    }
  }
}

int PseudoTerminal::input_waiting() const {
  int waiting = 0;
  return ::ioctl(slave_, FIONREAD, &waiting) == 0 ? waiting : -1;
}

int PseudoTerminal::wait_before_due(int wait_ms) const {
  if (owed_.empty()) {
    return wait_ms;
  }
  // With wait_ms 20, an answer due in 3 ms gives 3 and an overdue one gives 0. wait_ms must not be
  // negative, since clamp needs its bounds in order.
  const auto due =
      std::chrono::duration_cast<std::chrono::milliseconds>(owed_.begin()->first - Clock::now());
  return static_cast<int>(std::clamp<long long>(due.count(), 0, wait_ms));
}

void PseudoTerminal::pump(int wait_ms) {
  pollfd ready{master_, POLLIN, 0};
  ::poll(&ready, 1, wait_before_due(wait_ms));
  serve();
}

void PseudoTerminal::serve() {
  char buffer[4096];
  for (ssize_t got = 0; (got = ::read(master_, buffer, sizeof buffer)) > 0;) {
    shown_.append(buffer, static_cast<std::size_t>(got));
  }
  look_for_questions();
  deliver();
}

bool PseudoTerminal::answer_what_is_owed(std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  while (!owed_.empty() && Clock::now() < give_up) {
    pump(20);
  }
  return owed_.empty();
}

void PseudoTerminal::look_for_questions() {
  if (!answering_.answers) {
    return;
  }
  // The whole of shown_ is counted each time, so a question split between two reads is still
  // found. asked_ holds how many were already queued: with 3 seen and 2 queued, one answer is
  // added. Questions shown before answering was switched on count as new.
  for (const auto& [question, answer] : questions) {
    const std::size_t seen = count_of(shown_, question);
    for (std::size_t& answered = asked_[std::string(question)]; answered < seen; ++answered) {
      // A terminal answers in order, however late.
      auto due = Clock::now() + std::chrono::milliseconds(answering_.delay_ms);
      if (!owed_.empty()) {
        // Never earlier than the last answer owed, even if the delay has been shortened since; a
        // multimap keeps entries with equal times in the order they were added.
        due = std::max(due, std::prev(owed_.end())->first);
      }
      owed_.emplace(due, answer);
    }
  }
}

void PseudoTerminal::deliver() {
  while (!owed_.empty() && owed_.begin()->first <= Clock::now()) {
    std::string& answer = owed_.begin()->second;
    const ssize_t put = ::write(master_, answer.data(), answer.size());
    if (put <= 0) {
      return;
    }
    // After a partial write the rest keeps its place at the front: 4 bytes taken of 10 leave 6 for
    // the next turn.
    answer.erase(0, static_cast<std::size_t>(put));
    if (answer.empty()) {
      owed_.erase(owed_.begin());
    }
  }
}

std::string PseudoTerminal::next_reader_gets() const {
  const termios kept = settings();
  termios unbuffered = kept;
  // Without ICANON an unfinished line can be read too. VMIN 0 with VTIME 2, in tenths of a second,
  // makes a read return 0 when no byte comes, which ends the loop below.
  unbuffered.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  unbuffered.c_cc[VMIN] = 0;
  unbuffered.c_cc[VTIME] = 2;
  if (!set_settings(unbuffered)) {
    return "(the input cannot be read without waiting for a line)";
  }
  std::string got;
  char buffer[4096];
  for (ssize_t read = 0; (read = ::read(slave_, buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<std::size_t>(read));
  }
  if (!set_settings(kept)) {
    got += "(the settings were not put back)";
  }
  return got;
}

PtyJob::PtyJob(PseudoTerminal& terminal, const JobSetup& setup) : terminal_(terminal) {
  int status[2];
  int log[2];
  // Returning early leaves leader_ at -1, which is how started() tells that there is no job.
  if (!terminal.opened() || ::pipe2(status, O_CLOEXEC) != 0) {
    return;
  }
  if (::pipe2(log, O_CLOEXEC) != 0) {
    ::close(status[0]);
    ::close(status[1]);
    return;
  }
  leader_ = ::fork();
  if (leader_ == 0) {
    lead_session(terminal.slave_name(), setup, status[1], log[1]);
  }
  ::close(status[1]);
  ::close(log[1]);
  status_ = status[0];
  log_ = log[0];
  // Waits for the process number. The test's copies of the writing ends are closed by now, so a
  // leader that exits before sending it gives end of file here instead of a hang.
  if (leader_ < 0 || ::read(status_, &job_, sizeof job_) != sizeof job_) {
    job_ = -1;
    leader_ = -1;
  }
  ::fcntl(log_, F_SETFL, ::fcntl(log_, F_GETFL) | O_NONBLOCK);
}

PtyJob::~PtyJob() {
  // The negative number kills the job's whole process group. Once the end is known the leader has
  // reaped the job, and the number may belong to another process.
  if (job_ > 0 && !end_) {
    ::kill(-job_, SIGKILL);
  }
  if (leader_ > 0) {
    ::kill(leader_, SIGKILL);
    while (::waitpid(leader_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (const int fd : {status_, log_}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void PtyJob::send_signal(int number) const {
  if (job_ > 0 && !end_) {
    ::kill(job_, number);
  }
}

void PtyJob::pump(int wait_ms) {
  // poll skips negative descriptors. Without the -1, the status pipe's hang-up after the job's end
  // would make each later poll return at once.
  std::array<pollfd, 3> ready = {
      {{terminal_.master(), POLLIN, 0}, {end_ ? -1 : status_, POLLIN, 0}, {log_, POLLIN, 0}}};
  ::poll(ready.data(), ready.size(), terminal_.wait_before_due(wait_ms));
  terminal_.serve();
  if ((ready[1].revents & (POLLIN | POLLHUP)) != 0) {
    int ended = 0;
    if (::read(status_, &ended, sizeof ended) == sizeof ended) {
      // An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal
      // 9. The time is when the test learned of the end, not when it happened.
      end_ = JobEnd{.status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1,
                    .signal = WIFSIGNALED(ended) ? WTERMSIG(ended) : 0,
                    .at = Clock::now()};
    }
  }
  if ((ready[2].revents & (POLLIN | POLLHUP)) != 0) {
    char buffer[4096];
    const ssize_t got = ::read(log_, buffer, sizeof buffer);
    if (got > 0) {
      read_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      ::close(log_);
      // End of file means that no process holds the writing end any more; reader_done() goes by
      // this -1.
      log_ = -1;
    }
  }
}

bool PtyJob::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  // The condition is tested before the clock, so it counts if it holds already or comes true in
  // the last pump.
  while (!done()) {
    if (Clock::now() > give_up) {
      return false;
    }
    pump(5);
  }
  return true;
}

}  // namespace morvalin::testkit
