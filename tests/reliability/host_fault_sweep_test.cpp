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
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/program.h"
#include "reliability/host_fault_run.h"
#include "testkit/console_bytes.h"
#include "testkit/terminal_settings.h"
#include "testkit/terminfo_entries.h"

namespace morvalin::reliability {
namespace {

using testkit::same_settings;

namespace fs = std::filesystem;

constexpr unsigned short pty_rows = 25;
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

class HostFaultSweep : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (const std::string why = start_.prepare(); !why.empty()) {
      GTEST_SKIP() << why;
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

    std::vector<std::string> terminal;
    if (c.terminal) {
      terminal = {"TERM=morvalin-sweep", "TERMINFO=" + entries_->folder()};
    }
    const std::vector<std::string> environment = start_.environment(injection, tally, terminal);

    const std::vector<std::string> argv = {program_, c.argument};
    Finished outcome = c.terminal ? start_at_terminal(scratch.path(), argv, environment)
                                  : start_redirected(scratch.path(), argv, environment);
    take_stock(outcome, scratch.path(), before, tally);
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
    Finished outcome = collect(pid, master, [](const std::string& console, int terminal) {
      if (console.find(expected::line::key_wait) != std::string::npos) {
        const char key = 'k';
        [[maybe_unused]] const ssize_t typed = write(terminal, &key, 1);
      }
    });
    termios after{};
    outcome.settings_kept = tcgetattr(slave, &after) == 0 && same_settings(before, after);
    close(slave);
    close(master);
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
  FaultStart start_;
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

  const std::string counts =
      sweep_every_injection([this](const Injection& injection) { return run(injection); },
                            [this](const Injection& injection) { return sweep(injection); },
                            [this] { return reported_ >= enough; });
  std::cout << "[ sweep    ] " << c.name << ": calls of the clean run:" << counts
            << "\nfault sweep: " << runs_ << " runs injected\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFaultSweep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace morvalin::reliability
