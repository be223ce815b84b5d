#pragma once

// A pseudo-terminal that a test plays itself, and a command run at it as a
// shell runs one: a job in the foreground of a session of its own, whose
// controlling terminal, standard input, output and error the terminal is.
// The test reads what the terminal is sent, types at it, answers the
// questions a terminal emulator answers if it is told to, and at the end
// reads what is left in the terminal's input, as the next program to read
// it would.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvalin::testkit {

using Clock = std::chrono::steady_clock;

// The primary attributes a terminal emulator reports: Debian's xterm, 36 bytes.
inline constexpr std::string_view xterm_attributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// Whether the terminal answers, as a terminal emulator does, the questions
// it sees in what it is sent (where the cursor stands, the primary and the
// secondary attributes), and how long after each.
struct Answering {
  bool answers = false;
  int delay_ms = 0;
};

class PseudoTerminal {
 public:
  // A terminal of 25 rows by 80 columns, in the kernel's default settings.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // False when the host has no pseudo-terminal.
  [[nodiscard]] bool opened() const { return slave_ >= 0; }
  [[nodiscard]] const std::string& slave_name() const { return name_; }
  [[nodiscard]] termios settings() const;
  [[nodiscard]] bool set_settings(const termios& settings) const;
  void answer_as(const Answering& answering) { answering_ = answering; }

  // Types the keys, all of them, reading what the terminal is sent meanwhile.
  void type(std::string_view keys);
  // The bytes a read of the terminal would return now (in whole lines while
  // it reads by lines).
  [[nodiscard]] int input_waiting() const;
  // Everything the terminal has been sent.
  [[nodiscard]] const std::string& shown() const { return shown_; }
  // Reads what the terminal is sent for up to `wait_ms`, answering as told.
  void pump(int wait_ms);
  // Gives every answer still owed, when it is due.
  bool answer_what_is_owed(std::chrono::milliseconds limit);
  // Everything that waits in the terminal's input, as the next reader gets
  // it: it reads until nothing more comes for a fifth of a second, then puts
  // the settings back. (Where it cannot, it says so in what it gives.)
  [[nodiscard]] std::string next_reader_gets() const;

  // For the job: the master's descriptor to poll, the time to wait before
  // the next answer is due, and the work after a poll.
  [[nodiscard]] int master() const { return master_; }
  [[nodiscard]] int wait_before_due(int wait_ms) const;
  void serve();

 private:
  void look_for_questions();
  void deliver();

  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  std::string shown_;
  Answering answering_;
  std::map<std::string, std::size_t> asked_;  // questions seen, by question
  std::multimap<Clock::time_point, std::string> owed_;
};

// How the job is started.
struct JobSetup {
  std::vector<std::string> argv;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> environment;
  // A process of the job besides the command reads the terminal to its end
  // of file and hands the bytes to the command's standard input, as `cat`
  // does in `cat | command`.
  bool reader = false;
  // Standard output on this file instead of the terminal.
  std::string output_file;
};

struct JobEnd {
  int status = -1;  // the command's exit status, -1 when a signal ended it
  int signal = 0;   // the signal that ended it, 0 when it exited
  Clock::time_point at;
};

class PtyJob {
 public:
  PtyJob(PseudoTerminal& terminal, const JobSetup& setup);
  ~PtyJob();
  PtyJob(const PtyJob&) = delete;
  PtyJob& operator=(const PtyJob&) = delete;

  [[nodiscard]] bool started() const { return leader_ > 0; }
  [[nodiscard]] pid_t pid() const { return job_; }
  void send_signal(int number) const;
  // Reads what the terminal is sent, the command's end and what the reader
  // beside it reads, for up to `wait_ms`.
  void pump(int wait_ms);
  // Pumps until `done` holds; false when `limit` passed first.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // How the command ended, once it has.
  [[nodiscard]] const std::optional<JobEnd>& end() const { return end_; }
  // What the reader has read so far, and whether it has come to its end.
  [[nodiscard]] const std::string& read_beside() const { return read_; }
  [[nodiscard]] bool reader_done() const { return log_ < 0; }

 private:
  PseudoTerminal& terminal_;
  pid_t leader_ = -1;
  pid_t job_ = -1;
  int status_ = -1;
  int log_ = -1;
  std::optional<JobEnd> end_;
  std::string read_;
};

}  // namespace morvalin::testkit
