#pragma once

// What the host fault sweeps of the built programs share: the groups of
// failure points and how far each is swept, a run started as fiu-run starts
// a program (its dry run, -n, says how) with the library of fault_points.cpp
// beside libfiu's own, what the run left in its folder, and the order of a
// sweep's runs: every call of each group failed in turn, one call a run,
// then every point at random with several probabilities and seeds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program.h"
#include "testkit/child_process.h"

namespace morvalin::reliability {

// The groups of failure points swept one call at a time.
inline const std::array<std::string, 5> point_groups = {
    "posix/io/oc/*", "posix/io/rw/*", "posix/io/dir/*", "posix/io/stat/*", "libc/mm/*"};
// Calls up to this one are failed one by one, then as many again spread
// evenly over the rest (the number of allocations and transfers follows the
// size of the input).
inline constexpr unsigned long every_call_up_to = 48;
// The random runs: every point of the groups above at once.
inline constexpr std::array<double, 3> probabilities = {0.02, 0.1, 0.3};
inline constexpr int seeds = 6;
// A run that takes longer has hung (a clean run takes a few milliseconds).
inline constexpr auto run_deadline = std::chrono::seconds(10);

// The test is built as the programs are, with the sanitizers or without.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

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
  std::string console;  // standard output, and standard error unless kept apart
  std::string error;    // standard error, when kept apart
  int status = -1;
  int signal = 0;
  bool hung = false;
  unsigned long calls = 0;        // of the injection's group
  unsigned long lost = 0;         // writes to standard output that failed
  unsigned long lost_errors = 0;  // and to standard error
  bool tallied = false;       // the library wrote its tally (a process ended by _Exit writes none)
  bool settings_kept = true;  // the terminal's, at a terminal
  std::map<std::string, std::string> files;  // the run's folder afterwards
  std::vector<std::string> changed;          // entries there before that changed or went
  std::vector<std::string> created;          // entries not there before
};

// Everything below the folder, by its path relative to it: a file's bytes,
// a link's target; a folder stands for itself, and its entries follow it.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[name] = "(folder)";
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      entries[name] = bytes.str();
    } else {
      entries[name] = "(not a file)";
    }
  }
  return entries;
}

// How the runs are started: as fiu-run starts a program, with the library
// of fault_points.cpp first in LD_PRELOAD, so that it sees what libfiu's
// write does.
class FaultStart {
 public:
  // Empty when runs can be started here; otherwise why they cannot.
  std::string prepare() {
    if (sanitized) {
      return "the program is built with AddressSanitizer, whose runtime cannot start with "
             "libfiu's libraries preloaded before it";
    }
    if (const std::string emulator = e2e::emulator_path(); !emulator.empty()) {
      return "the program is built for another processor and runs under " + emulator +
             ": libfiu's libraries here are this machine's, not the target's, and the emulated "
             "suite's program is linked statically, with nothing to preload";
    }
    const testkit::ChildResult dry =
        testkit::run_command({"fiu-run", "-n", "-x", "-f", "", "-c", "enable name=x", "true"});
    static const std::regex preload("LD_PRELOAD=\"([^\"]*)\"");
    std::smatch match;
    if (dry.status != 0 || !std::regex_search(dry.output, match, preload)) {
      return "fiu-run is not installed, or its dry run does not say how it starts a program "
             "(Debian package fiu-utils)";
    }
    preload_ = std::string(MORVALIN_FAULT_POINTS_LIBRARY) + " " + match[1].str();
    if (std::string(MORVALIN_FAULT_POINTS_LIBRARY).empty()) {
      return "the failure points library was not built: libfiu's headers were missing at "
             "configure time (Debian package libfiu-dev)";
    }
    return "";
  }

  // The environment of a run with the injection, whose tally goes to the
  // file `tally`; `more` is set besides.
  [[nodiscard]] std::vector<std::string> environment(const Injection& injection,
                                                     const std::string& tally,
                                                     const std::vector<std::string>& more) const {
    std::vector<std::string> environment = {
        "PATH=/usr/bin:/bin",     "LC_ALL=C",   "FIU_CTRL_FIFO=", "MORVALIN_FAULT_TALLY=" + tally,
        "LD_PRELOAD=" + preload_, "FIU_ENABLE="};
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
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
  }

 private:
  std::string preload_;
};

// In the child: the program started in the folder, with the environment
// and nothing else.
[[noreturn]] inline void exec_in(const std::string& folder, const std::vector<std::string>& args,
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

// At a terminal, called with what the run has written so far and the
// terminal's end, to type what the run waits for.
using Answer = std::function<void(const std::string& console, int terminal)>;

// Reads what the run writes until it ends, or kills it at the deadline. A
// pipe is read to its end; a terminal (with an answer) hangs up before the
// run exits and is read until then.
inline Finished collect(pid_t pid, int from, const Answer& answer = {}) {
  Finished outcome;
  const bool terminal = static_cast<bool>(answer);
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
        open = terminal;
      }
    } else if (!open) {
      usleep(1000);
    }
    if (terminal) {
      answer(outcome.console, from);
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

// Standard input the null device, standard output a pipe; standard error
// the same pipe, or, with `error_file`, that file, read back afterwards.
inline Finished start_redirected(const std::string& folder, const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment,
                                 const std::string& error_file = "") {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(pipe_ends[1], STDOUT_FILENO);
    const int error = error_file.empty()
                          ? pipe_ends[1]
                          : open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(error, STDERR_FILENO);
    exec_in(folder, argv, environment);
  }
  close(pipe_ends[1]);
  Finished outcome = collect(pid, pipe_ends[0]);
  close(pipe_ends[0]);
  if (!error_file.empty()) {
    std::ifstream in(error_file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    outcome.error = bytes.str();
  }
  return outcome;
}

// Fills in what the run left: the tally its library wrote to `tally`, the
// folder's entries, which of those there `before` changed or went, and
// which are new.
inline void take_stock(Finished& outcome, const std::string& folder,
                       const std::map<std::string, std::string>& before, const std::string& tally) {
  outcome.files = snapshot(folder);
  std::ifstream counts(tally);
  outcome.tallied =
      static_cast<bool>(counts >> outcome.calls >> outcome.lost >> outcome.lost_errors);
  for (const auto& [name, bytes] : before) {
    const auto after = outcome.files.find(name);
    if (after == outcome.files.end() || after->second != bytes) {
      outcome.changed.push_back(name);
    }
  }
  for (const auto& [name, bytes] : outcome.files) {
    if (!before.contains(name)) {
      outcome.created.push_back(name);
    }
  }
}

inline std::string listed(const std::vector<std::string>& broken) {
  std::string text;
  for (const auto& what : broken) {
    text += "\n  - " + what;
  }
  return text;
}

// The runs of a sweep, in order: for each group, the calls of a run that
// fails none counted by `count`, and each of them failed in turn by `sweep`
// (a run that takes another way may make more, and its later calls are
// failed too, as far as it goes); then every point at random, and last no
// memory at all from before main on: the runtime's reserve is gone and the
// first failure raised finds no memory for itself. `enough` says when
// enough faults have been reported to stop. Returns the calls counted, for
// the log.
inline std::string sweep_every_injection(const std::function<Finished(const Injection&)>& count,
                                         const std::function<Finished(const Injection&)>& sweep,
                                         const std::function<bool()>& enough) {
  std::ostringstream counts;
  for (const auto& group : point_groups) {
    const unsigned long calls = count({group, 0}).calls;
    counts << " " << group << " " << calls;
    for (unsigned long n = 1; n <= calls && !enough();) {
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
      for (int seed = 1; seed <= seeds && !enough(); ++seed) {
        sweep({"", 0, std::pair{probability, seed}, before_main});
      }
    }
  }
  sweep({"libc/mm/*", 0, std::pair{1.0, 1}, true});
  return counts.str();
}

}  // namespace morvalin::reliability
