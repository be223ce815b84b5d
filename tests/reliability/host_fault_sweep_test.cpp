// The host fault sweep: the built program run on the real host with libfiu
// (fiu-run -x) failing the calls it makes into the C library. For each case
// of a table of whole runs, every call of each group of failure points is
// failed in turn, one call a run, and then every point at random with
// several probabilities and seeds. Whatever fails, a run must end as the
// program's runs end: by itself, in time, with exit status 0 only after the
// success message and with the whole output, otherwise with status 1 and an
// ending message and a prefix of the output; no other file touched, and a
// terminal's settings as the run found them.
//
// fiu-run is asked (its dry run, -n) how it starts a program; the sweep
// starts the program the same way, with the library of fault_points.cpp
// beside libfiu's own. That library decides which calls fail (fiu-run's
// commands cannot fail the n-th call alone, nor spare the calls of the
// terminfo library and of the C++ runtime's start), adds the stat failure
// points libfiu lacks and tells the sweep which console writes failed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/console_bytes.h"
#include "testkit/terminal_settings.h"
#include "testkit/terminfo_entries.h"

namespace morvalin::reliability {
namespace {

using testkit::same_settings;

namespace fs = std::filesystem;

// The groups of failure points swept one call at a time.
const std::array<std::string, 5> point_groups = {"posix/io/oc/*", "posix/io/rw/*", "posix/io/dir/*",
                                                 "posix/io/stat/*", "libc/mm/*"};
// Calls up to this one are failed one by one, then as many again spread
// evenly over the rest (the number of allocations and transfers follows the
// size of the input).
constexpr unsigned long every_call_up_to = 48;
// The random runs: every point of the groups above at once.
const std::array<double, 3> probabilities = {0.02, 0.1, 0.3};
constexpr int seeds = 6;
// A run that takes longer has hung (a clean run takes a few milliseconds).
constexpr auto run_deadline = std::chrono::seconds(10);
constexpr unsigned short pty_rows = 25;

// The test is built as the program is, with the sanitizers or without.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif
constexpr unsigned short pty_columns = 80;

// A terminal type of the test's own: the screen form, with no cursor query
// (its half-second wait would make every run slow).
const char* const terminal_entry =
    "morvalin-sweep|a screen of the sweep's own,\n"
    "\tcols#80, lines#25, cup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, el=\\E[K,\n"
    "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, op=\\E[39;49m, bel=^G, ind=^J,\n";

struct Case {
  std::string name;
  std::map<std::string, std::string> files;  // the scratch folder before the run
  std::string argument;
  std::string output;     // BASE.NEW's name
  std::string reference;  // what a run that writes the whole output leaves in it
  enum class Clean { success, catch_all, overwrite } clean = Clean::success;
  bool device_input = false;  // the input, NULLDEV, is a link to /dev/null
  bool terminal = false;      // standard input and output are a pseudo-terminal
};

std::vector<Case> cases() {
  const std::string coded = "@X0FWelcome@X07 to the board\r\n\r\n@X1FBulletins@X0E 1\r\nlast";
  const std::string plain = "Welcome to the board\r\n\r\nBulletins 1\r\nlast\r\n";
  std::vector<Case> out;
  out.push_back({"Success", {{"BULLETIN.TXT", coded}}, "bulletin.txt", "BULLETIN.NEW", plain});
  out.push_back({"LongLine",
                 {{"LONG.TXT", "@X0Ffirst\r\n" + std::string(32767, 'x') + "\r\nlast\r\n"}},
                 "LONG.TXT",
                 "LONG.NEW",
                 "first\r\n",
                 Case::Clean::catch_all});
  // In small letters, so that the names are looked for in the folder's
  // listing: a run whose names all stand in the folder exactly lists none.
  out.push_back({"OutputExists",
                 {{"bulletin.txt", coded}, {"bulletin.new", "an earlier output\r\n"}},
                 "BULLETIN.TXT",
                 "bulletin.new",
                 plain,
                 Case::Clean::overwrite});
  out.push_back({"DeviceInput", {}, "NULLDEV", "NULLDEV.NEW", "", Case::Clean::success, true});
  out.push_back({"AtATerminal",
                 {{"BULLETIN.TXT", coded}},
                 "BULLETIN.TXT",
                 "BULLETIN.NEW",
                 plain,
                 Case::Clean::success,
                 false,
                 true});
  return out;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// What to fail in a run.
struct Injection {
  std::string points;  // a group, for the n-th call of it
  unsigned long at = 0;
  std::optional<std::pair<double, int>> random;  // probability and seed, for every group
  bool before_main = false;  // and every call before main: the runtime's reserve is not had

  [[nodiscard]] std::string describe() const {
    if (random) {
      return "every point at random, probability " + std::to_string(random->first) + ", seed " +
             std::to_string(random->second) + (before_main ? ", and every call before main" : "");
    }
    return points.empty() ? "nothing" : points + " call " + std::to_string(at);
  }
};

struct Finished {
  std::string console;
  int status = -1;
  int signal = 0;
  bool hung = false;
  unsigned long calls = 0;                   // of the injection's group
  unsigned long lost = 0;                    // console writes that failed
  bool settings_kept = true;                 // the terminal's, at a terminal
  std::map<std::string, std::string> files;  // the scratch folder afterwards
  std::vector<std::string> changed;          // files there before that changed or went
};

// How fiu-run starts a program: the variables its dry run sets.
struct FiuStart {
  std::string preload;  // its LD_PRELOAD
};

std::optional<FiuStart> ask_fiu_run() {
  const testkit::ChildResult dry =
      testkit::run_command({"fiu-run", "-n", "-x", "-f", "", "-c", "enable name=x", "true"});
  static const std::regex preload("LD_PRELOAD=\"([^\"]*)\"");
  std::smatch match;
  if (dry.status != 0 || !std::regex_search(dry.output, match, preload)) {
    return std::nullopt;
  }
  return FiuStart{match[1].str()};
}

// Everything in the folder, by name: a file's bytes, a link's target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      entries[name] = bytes.str();
    } else {
      entries[name] = "(not a file)";
    }
  }
  return entries;
}

class HostFaultSweep : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (sanitized) {
      GTEST_SKIP() << "the program is built with AddressSanitizer, whose runtime cannot start "
                      "with libfiu's libraries preloaded before it";
    }
    if (const std::string emulator = e2e::emulator_path(); !emulator.empty()) {
      GTEST_SKIP() << "the program is built for another processor and runs under " << emulator
                   << ": libfiu's libraries here are this machine's, not the target's, and the "
                      "emulated suite's program is linked statically, with nothing to preload";
    }
    fiu_ = ask_fiu_run();
    if (!fiu_) {
      GTEST_SKIP() << "fiu-run is not installed, or its dry run does not say how it starts a "
                      "program (Debian package fiu-utils)";
    }
    preload_ = MORVALIN_FAULT_POINTS_LIBRARY;
    if (preload_.empty()) {
      GTEST_SKIP() << "the failure points library was not built: libfiu's headers were "
                      "missing at configure time (Debian package libfiu-dev)";
    }
    program_ = fs::absolute(e2e::program_path()).string();
    if (GetParam().terminal) {
      entries_.emplace(terminal_entry);
      if (!entries_->compiled()) {
        GTEST_SKIP() << "tic is not installed";
      }
    }
  }

  // Runs the case once in a fresh scratch folder.
  Finished run(const Injection& injection) {
    const Case& c = GetParam();
    e2e::ScratchDir scratch;
    for (const auto& [name, bytes] : c.files) {
      scratch.write(name, bytes);
    }
    if (c.device_input) {
      fs::create_symlink("/dev/null", fs::path(scratch.path()) / "NULLDEV");
    }
    const auto before = snapshot(scratch.path());
    const std::string tally = (fs::path(tally_dir_.path()) / "tally").string();
    fs::remove(tally);

    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin", "LC_ALL=C", "FIU_CTRL_FIFO=", "MORVALIN_FAULT_TALLY=" + tally,
        // The library comes first, so that it sees what libfiu's write does.
        "LD_PRELOAD=" + preload_ + " " + fiu_->preload};
    environment.emplace_back("FIU_ENABLE=");
    if (injection.random) {
      std::string every;
      for (const auto& group : point_groups) {
        every += group + " ";
      }
      environment.push_back("MORVALIN_FAULT_POINTS=" + every);
      environment.push_back("MORVALIN_FAULT_PROBABILITY=" +
                            std::to_string(injection.random->first));
      environment.push_back("MORVALIN_FAULT_SEED=" + std::to_string(injection.random->second));
      if (injection.before_main) {
        environment.emplace_back("MORVALIN_FAULT_BEFORE_MAIN=1");
      }
    } else if (!injection.points.empty()) {
      environment.push_back("MORVALIN_FAULT_POINTS=" + injection.points);
      environment.push_back("MORVALIN_FAULT_AT=" + std::to_string(injection.at));
    }
    if (c.terminal) {
      environment.emplace_back("TERM=morvalin-sweep");
      environment.push_back("TERMINFO=" + entries_->folder());
    }

    const std::vector<std::string> argv = {program_, c.argument};
    Finished outcome = c.terminal ? start_at_terminal(scratch.path(), argv, environment)
                                  : start_redirected(scratch.path(), argv, environment);
    outcome.files = snapshot(scratch.path());
    std::ifstream counts(tally);
    counts >> outcome.calls >> outcome.lost;
    for (const auto& [name, bytes] : before) {
      const auto after = outcome.files.find(name);
      if (after == outcome.files.end() || after->second != bytes) {
        outcome.changed.push_back(name);
      }
    }
    return outcome;
  }

  // Every broken rule of a run, described.
  std::vector<std::string> broken_rules(const Finished& outcome) {
    const Case& c = GetParam();
    std::vector<std::string> broken;
    for (const auto& name : outcome.changed) {
      broken.push_back(name + ", there before the run, was changed or removed");
    }
    for (const auto& [name, bytes] : outcome.files) {
      if (name != c.output && !c.files.contains(name) && name != "NULLDEV") {
        broken.push_back("the run created " + name);
      }
    }
    if (outcome.hung) {
      broken.emplace_back("the run did not end within the deadline");
      return broken;
    }
    if (outcome.signal != 0) {
      broken.push_back("the run was ended by signal " + std::to_string(outcome.signal));
      return broken;
    }
    if (!outcome.settings_kept) {
      broken.emplace_back("the terminal's settings were not put back");
    }
    const auto output = outcome.files.find(c.output);
    const bool new_output = output != outcome.files.end() && !c.files.contains(c.output);
    const bool lost = outcome.lost > 0;  // a message may be missing
    if (outcome.status == 0) {
      if (!new_output || output->second != c.reference) {
        broken.emplace_back("success without the whole output");
      }
      if (!lost && outcome.console.find(text_of(expected::success)) == std::string::npos) {
        broken.emplace_back("status 0 without the success message");
      }
      return broken;
    }
    if (outcome.status != 1) {
      broken.push_back("exit status " + std::to_string(outcome.status));
    }
    if (new_output && !c.reference.starts_with(output->second)) {
      broken.emplace_back("the output is not a prefix of the whole output");
    }
    if (!lost && !shows_an_ending(outcome.console)) {
      broken.emplace_back("status 1 without the catch-all message or a report");
    }
    return broken;
  }

  static std::string listed(const std::vector<std::string>& broken) {
    std::string text;
    for (const auto& what : broken) {
      text += "\n  - " + what;
    }
    return text;
  }

  static std::string text_of(const std::string& line) { return line.substr(0, line.size() - 2); }

  [[nodiscard]] bool shows_an_ending(const std::string& console) const {
    static const std::regex report(
        "[A-Za-z][^\r\n]* in line (?:[0-9] of|No line number in) module MORVALIN at address "
        "[0-9A-F]{4}:[0-9A-F]{4}");
    // At a terminal the line discipline makes each line feed CR LF.
    // The start-up report, or the same after the banner when the C++ runtime
    // had no memory left to raise a failure.
    static const std::regex startup_report("\r\r?\nOut of memory\r\r?\n$");
    return console.find(text_of(expected::catch_all)) != std::string::npos ||
           std::regex_search(console, report) || std::regex_search(console, startup_report) ||
           (GetParam().clean == Case::Clean::overwrite &&
            console.find(expected::line::overwrite_end) != std::string::npos);
  }

  // Standard input the null device, standard output (and error) a pipe.
  static Finished start_redirected(const std::string& folder, const std::vector<std::string>& argv,
                                   const std::vector<std::string>& environment) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipe");
    }
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(pipe_ends[1], STDOUT_FILENO);
      dup2(pipe_ends[1], STDERR_FILENO);
      exec_in(folder, argv, environment);
    }
    close(pipe_ends[1]);
    Finished outcome = collect(pid, pipe_ends[0], false);
    close(pipe_ends[0]);
    return outcome;
  }

  // Standard input, output and error a pseudo-terminal of 80 by 25, the
  // run's controlling terminal; a key is typed whenever the run waits for one.
  static Finished start_at_terminal(const std::string& folder, const std::vector<std::string>& argv,
                                    const std::vector<std::string>& environment) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    const std::string slave_name = ptsname(master);
    const winsize size{pty_rows, pty_columns, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios before{};
    tcgetattr(slave, &before);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      const int terminal = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        dup2(terminal, fd);
      }
      exec_in(folder, argv, environment);
    }
    Finished outcome = collect(pid, master, true);
    termios after{};
    outcome.settings_kept = tcgetattr(slave, &after) == 0 && same_settings(before, after);
    close(slave);
    close(master);
    return outcome;
  }

  // In the child: the program started in the folder, with the environment
  // and nothing else.
  [[noreturn]] static void exec_in(const std::string& folder, const std::vector<std::string>& args,
                                   const std::vector<std::string>& environment) {
    if (chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    std::vector<char*> argv;
    for (const auto& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : environment) {
      envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // Reads what the run writes until it ends, or kills it at the deadline.
  static Finished collect(pid_t pid, int from, bool terminal) {
    Finished outcome;
    const auto deadline = std::chrono::steady_clock::now() + run_deadline;
    bool open = true;
    int status = 0;
    for (;;) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        outcome.hung = true;
        break;
      }
      pollfd ready{from, POLLIN, 0};
      if (open && poll(&ready, 1, 5) > 0) {
        std::array<char, 4096> buffer{};
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got > 0) {
          outcome.console.append(buffer.data(), static_cast<std::size_t>(got));
        } else {
          open = terminal;  // a pipe at its end; a terminal's hang-up comes before the exit
        }
      } else if (!open) {
        usleep(1000);
      }
      if (terminal && outcome.console.find(expected::line::key_wait) != std::string::npos) {
        const char key = 'k';
        [[maybe_unused]] const ssize_t typed = write(from, &key, 1);
      }
    }
    for (;;) {  // what is left in the pipe or the terminal
      pollfd ready{from, POLLIN, 0};
      std::array<char, 4096> buffer{};
      if (poll(&ready, 1, 0) <= 0) {
        break;
      }
      const ssize_t got = read(from, buffer.data(), buffer.size());
      if (got <= 0) {
        break;
      }
      outcome.console.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (!outcome.hung) {
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return outcome;
  }

  // Runs with the injection and reports what it broke; returns the run.
  Finished sweep(const Injection& injection) {
    Finished outcome = run(injection);
    ++runs_;
    const std::vector<std::string> broken = broken_rules(outcome);
    if (!broken.empty() && reported_++ < enough) {
      ADD_FAILURE() << GetParam().name << ", " << injection.describe() << ":" << listed(broken)
                    << "\n  status " << outcome.status
                    << ", console: " << ::testing::PrintToString(outcome.console);
    }
    return outcome;
  }

  static constexpr int enough = 20;
  std::optional<FiuStart> fiu_;
  std::string preload_;
  std::string program_;
  std::optional<testkit::TerminfoEntries> entries_;
  e2e::ScratchDir tally_dir_;
  int runs_ = 0;
  int reported_ = 0;
};

TEST_P(HostFaultSweep, EveryCallFailedInTurnAndAtRandomEndsCleanly) {
  const Case& c = GetParam();
  const Finished clean = run({});
  const std::vector<std::string> broken = broken_rules(clean);
  ASSERT_TRUE(broken.empty()) << "the clean run:" << listed(broken)
                              << "\n  console: " << ::testing::PrintToString(clean.console);
  ASSERT_EQ(clean.status, c.clean == Case::Clean::success ? 0 : 1) << clean.console;
  if (c.clean != Case::Clean::overwrite) {
    ASSERT_EQ(clean.files.at(c.output),
              c.clean == Case::Clean::success ? c.reference : std::string("first\r\n"));
  }

  std::ostringstream counts;
  for (const auto& group : point_groups) {
    const unsigned long calls = run({group, 0}).calls;
    counts << " " << group << " " << calls;
    // Fail each call of the clean run's; a run that takes another way may
    // make more, and its later calls are failed too, as far as it goes.
    for (unsigned long n = 1; n <= calls && reported_ < enough;) {
      const Finished outcome = sweep({group, n});
      if (outcome.calls < n && outcome.signal == 0 && !outcome.hung) {
        break;  // the run ended before call n
      }
      const unsigned long step =
          n < every_call_up_to ? 1 : std::max(1UL, (calls - every_call_up_to) / every_call_up_to);
      n += step;
    }
    EXPECT_GT(calls, 0U) << "no call of " << group << " was seen";
  }
  for (const bool before_main : {false, true}) {
    for (const double probability : probabilities) {
      for (int seed = 1; seed <= seeds && reported_ < enough; ++seed) {
        sweep({"", 0, std::pair{probability, seed}, before_main});
      }
    }
  }
  // No memory at all, from before main on: the runtime's reserve is gone
  // and the first failure raised finds no memory for itself.
  sweep({"libc/mm/*", 0, std::pair{1.0, 1}, true});
  std::cout << "[ sweep    ] " << c.name << ": calls of the clean run:" << counts.str()
            << "\nfault sweep: " << runs_ << " runs injected\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFaultSweep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace morvalin::reliability
