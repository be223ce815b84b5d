// The fault sweep: for each scenario, a clean run is made first and its
// platform calls counted; then the run is repeated once for every call
// number n and every outcome that call can report (and, for a write, a short
// write), with call n failing that way, at the console and redirected. Every
// run is held to the invariants of run_check.h.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/memory_platform.h"
#include "reliability/run_check.h"

namespace morvalin::reliability {
namespace {

using testing::MemoryPlatform;

struct Scenario {
  std::string name;
  std::string command_line;
  std::string input_path;
  std::string input;
  std::string base;
  std::string output_path;
  std::optional<std::string> existing_output;  // an output file there before the run
  std::string output;                          // what a clean translation writes
};

// Scenarios show as their names in test names and messages.
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

// Lines with and without codes, as input and as the output they give.
struct Text {
  std::string input;
  std::string output;
  void line(const std::string& coded, const std::string& plain) {
    input += coded + "\r\n";
    output += plain + "\r\n";
  }
};

std::vector<Scenario> scenarios() {
  std::vector<Scenario> out;
  Text typical;
  typical.line("@X0FWelcome to the board@X07", "Welcome to the board");
  typical.line("@X1F Today's bulletins @X0E1@X07", " Today's bulletins 1");
  typical.line("", "");
  out.push_back({"TypicalRun", "bulletin.txt", "C:\\WORK\\BULLETIN.TXT", typical.input, "BULLETIN",
                 "C:\\WORK\\BULLETIN.NEW", std::nullopt, typical.output});

  Scenario existing = out.back();
  existing.name = "OutputAlreadyExists";
  existing.existing_output = "an earlier run's output\r\n";
  out.push_back(existing);

  Text long_line;
  long_line.line("first", "first");
  std::string coded;
  std::string plain;
  for (int i = 0; i < 150; ++i) {
    coded += "@X" + std::to_string(10 + i % 90) + "segment" + std::to_string(i % 10);
    plain += "segment" + std::to_string(i % 10);
  }
  long_line.line(coded, plain);  // 2,100 bytes in, 1,200 out: past the block and line buffers
  long_line.line("@X07last", "last");
  out.push_back({"LongLine", "LONG.TXT", "C:\\WORK\\LONG.TXT", long_line.input, "LONG",
                 "C:\\WORK\\LONG.NEW", std::nullopt, long_line.output});

  Text blocks;
  for (int i = 0; i < 90; ++i) {
    const std::string n = std::to_string(100 + i);
    blocks.line("@X0" + std::to_string(i % 10) + "Bulletin line " + n + " @X07of the day",
                "Bulletin line " + n + " of the day");
  }
  out.push_back({"SeveralBlocks", "NEWS", "C:\\WORK\\NEWS", blocks.input, "NEWS",
                 "C:\\WORK\\NEWS.NEW", std::nullopt, blocks.output});

  out.push_back({"NoLineEndAtTheEnd", "MENU.TXT", "C:\\WORK\\MENU.TXT", "@X0Fone\r\ntwo@X0", "MENU",
                 "C:\\WORK\\MENU.NEW", std::nullopt, "one\r\ntwo\r\n"});
  return out;
}

// How one call is made to fail.
struct Fault {
  Outcome outcome = Outcome::ok;
  std::optional<std::size_t> written;  // a short write: the bytes the disk accepts

  [[nodiscard]] std::string name() const {
    if (written) {
      return "short write taking " + std::to_string(*written) + " bytes";
    }
    return outcome_name(outcome);
  }
};

// The outcomes each platform call can report: a drive or device fault, a
// sharing or lock violation and a host without memory on any file
// operation, and the refusals of its own kind.
std::vector<Fault> faults_for(const MemoryPlatform::Call& call) {
  std::vector<Outcome> outcomes = {
      Outcome::sharing_violation, Outcome::lock_violation,      Outcome::write_protected,
      Outcome::unknown_unit,      Outcome::drive_not_ready,     Outcome::unknown_media,
      Outcome::write_fault,       Outcome::out_of_paper,        Outcome::device_not_ready,
      Outcome::general_failure,   Outcome::insufficient_memory,
  };
  auto add = [&outcomes](std::initializer_list<Outcome> more) {
    outcomes.insert(outcomes.end(), more);
  };
  if (call.op == "current_directory") {
    add({Outcome::invalid_drive});
  } else if (call.op == "open") {
    add({Outcome::file_not_found, Outcome::path_not_found, Outcome::access_denied,
         Outcome::too_many_open_files});
  } else if (call.op == "create") {
    add({Outcome::file_not_found, Outcome::path_not_found, Outcome::access_denied,
         Outcome::too_many_open_files, Outcome::directory_full, Outcome::file_exists});
  } else if (call.op == "read" || call.op == "write" || call.op == "truncate") {
    add({Outcome::access_denied});
  } else if (call.op == "close") {
    // A close writes out what the caching layer in front of the files held
    // back, and finds a created file's name taken over.
    add({Outcome::disk_full, Outcome::access_denied});
  }
  std::vector<Fault> faults;
  faults.reserve(outcomes.size() + 2);
  for (const Outcome outcome : outcomes) {
    faults.push_back(Fault{outcome, std::nullopt});
  }
  if (call.op == "write" && call.size > 0) {
    faults.push_back(Fault{Outcome::ok, 0});
    if (call.size > 1) {
      faults.push_back(Fault{Outcome::ok, call.size - 1});
    }
  }
  return faults;
}

// The faults tried on the calls of an end of run that follows a first
// failure: one of each way the closing code tells them apart (a refusal, a
// sharing violation, a drive fault, a short write).
bool representative(const Fault& fault) {
  return fault.written || fault.outcome == Outcome::access_denied ||
         fault.outcome == Outcome::disk_full || fault.outcome == Outcome::sharing_violation ||
         fault.outcome == Outcome::drive_not_ready || fault.outcome == Outcome::general_failure;
}

struct SweepRun {
  MemoryPlatform platform;
  RunSetup setup;
  int status = -1;
  RunVerdict verdict;
};

// A call number and how that call fails.
using Injection = std::pair<std::size_t, Fault>;

void run_scenario(SweepRun& run, const Scenario& scenario, bool console,
                  const std::vector<Injection>& injections) {
  MemoryPlatform& platform = run.platform;
  platform.set_current_directory('C', "WORK");
  platform.add_file(scenario.input_path, scenario.input);
  if (scenario.existing_output) {
    platform.add_file(scenario.output_path, *scenario.existing_output);
  }
  platform.set_console(console, console);
  platform.set_cursor_report(ScreenPlace{1, 1});
  platform.set_command_line(scenario.command_line);
  for (const auto& [n, fault] : injections) {
    if (fault.written) {
      platform.short_write_at_call(n, *fault.written);
    } else {
      platform.fail_call(n, fault.outcome);
    }
  }
  run.setup = RunSetup{scenario.base, MemoryPlatform::normalise(scenario.output_path),
                       scenario.output, platform.files(), console};
  for (const auto& injection : injections) {
    run.setup.injected.push_back(injection.first);
  }
  Driver driver(platform);
  run.status = driver.run();
  run.verdict = check_run(platform, driver, run.status, run.setup);
}

// The platform calls that report an outcome, from the given position of the
// call log on.
std::vector<MemoryPlatform::Call> numbered_calls(const MemoryPlatform& platform,
                                                 std::size_t from = 0) {
  std::vector<MemoryPlatform::Call> numbered;
  const auto& calls = platform.calls();
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].number != 0) {
      numbered.push_back(calls[i]);
    }
  }
  return numbered;
}

// The calls of the end of run: those after the console write of the ending
// message's last line.
std::vector<MemoryPlatform::Call> end_of_run_calls(const SweepRun& run) {
  const std::string& last_line =
      run.verdict.ending == Ending::catch_all ? catch_all_line : overwrite_last_line;
  const auto& calls = run.platform.calls();
  for (std::size_t i = calls.size(); i-- > 0;) {
    if (calls[i].op == "write_stdout" && calls[i].path == last_line) {
      return numbered_calls(run.platform, i + 1);
    }
  }
  return {};
}

std::string describe(const std::vector<std::string>& broken) {
  std::string text;
  for (const auto& what : broken) {
    text += "\n  - " + what;
  }
  return text;
}

std::string describe(const std::vector<Injection>& injections,
                     const std::vector<MemoryPlatform::Call>& calls) {
  std::string text;
  for (const auto& [n, fault] : injections) {
    const MemoryPlatform::Call& call = calls[n - 1];
    text += (text.empty() ? "call " : ", then call ") + std::to_string(n) + " (" + call.op + " " +
            call.path + ") fails: " + fault.name();
  }
  return text;
}

class FaultSweep : public ::testing::TestWithParam<Scenario> {
 protected:
  // Runs the scenario with the injections, at the console and redirected,
  // and reports every broken invariant; returns the redirected run.
  std::unique_ptr<SweepRun> sweep(const std::vector<Injection>& injections,
                                  const std::vector<MemoryPlatform::Call>& calls) {
    std::unique_ptr<SweepRun> redirected;
    for (const bool console : {false, true}) {
      auto run = std::make_unique<SweepRun>();
      run_scenario(*run, GetParam(), console, injections);
      ++runs;
      if (run->verdict.ending) {
        ++endings[*run->verdict.ending];
      }
      if (!run->verdict.broken.empty() && reported++ < enough) {
        ADD_FAILURE() << GetParam().name << ", " << describe(injections, calls)
                      << (console ? ", at the console" : ", redirected") << ":"
                      << describe(run->verdict.broken) << "\n  console: "
                      << ::testing::PrintToString(
                             detail::console_transcript(run->platform, run->setup.console));
      }
      if (!console) {
        redirected = std::move(run);
      }
    }
    return redirected;
  }

  static constexpr int enough = 20;
  int reported = 0;
  int runs = 0;
  std::map<Ending, int> endings;
};

TEST_P(FaultSweep, EveryCallFailedInTurnEndsCleanly) {
  const Scenario& scenario = GetParam();
  SweepRun clean;
  run_scenario(clean, scenario, false, {});
  ASSERT_TRUE(clean.verdict.broken.empty()) << "the clean run" << describe(clean.verdict.broken);
  ASSERT_EQ(clean.verdict.ending, scenario.existing_output ? Ending::overwrite : Ending::success);
  const std::vector<MemoryPlatform::Call> calls = numbered_calls(clean.platform);
  ASSERT_EQ(calls.size(), clean.platform.outcome_calls());
  ASSERT_FALSE(calls.empty());

  for (std::size_t n = 1; n <= calls.size() && reported < enough; ++n) {
    for (const Fault& fault : faults_for(calls[n - 1])) {
      const std::vector<Injection> first = {{n, fault}};
      const auto run = sweep(first, calls);
      if (run->verdict.ending != Ending::catch_all && run->verdict.ending != Ending::overwrite) {
        continue;
      }
      // The run ended with a message and then closed what was open: fail
      // each call of that end of run in turn as well, in each way that
      // matters there.
      const auto closing = end_of_run_calls(*run);
      std::vector<MemoryPlatform::Call> both = numbered_calls(run->platform);
      for (const auto& call : closing) {
        for (const Fault& second : faults_for(call)) {
          if (representative(second)) {
            sweep({{n, fault}, {call.number, second}}, both);
          }
        }
      }
    }
  }
  // The sweep reached the failures that end in the catch-all message and
  // those of the end of run that only the untrapped-failure report can tell.
  EXPECT_GT(endings[Ending::catch_all], 0);
  EXPECT_GT(endings[Ending::report], 0);
  std::cout << "[ sweep    ] " << scenario.name << ": " << calls.size() << " calls, " << runs
            << " runs: " << endings[Ending::success] << " success, " << endings[Ending::overwrite]
            << " overwrite, " << endings[Ending::catch_all] << " catch-all, "
            << endings[Ending::report] << " report\n";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultSweep, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace morvalin::reliability
