// The host fault sweep of morvalin-batch: the built batch program run on the
// real host with libfiu failing the calls it makes into the C library, as
// the sweep of morvalin is run (host_fault_run.h): for each case of a table
// of whole batches, every call of each group of failure points is failed in
// turn, then every point at random. Whatever fails, a run must end by
// itself, in time, not by a signal; with exit status 0 only when every file
// was converted, 1 otherwise, or 2 only when the list of names or the output
// folder could not be had; every output there whole (a file not converted
// leaves none, not even a part); no file that was there before changed or
// removed and nothing else made; and each line on standard output that was
// not lost to a failed write naming a file not converted (or, with -v, one
// converted), in the order given, with a summary whose counts add up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_texts.h"
#include "batch/file_result.h"
#include "batch/summary.h"
#include "e2e/program.h"
#include "reliability/host_fault_run.h"

namespace morvalin::reliability {
namespace {

namespace fs = std::filesystem;
using batch::FileResult;
using batch::Kind;

struct Input {
  std::string name;       // as the batch is given it
  std::string output;     // its output, as the run's folder holds it; empty: none is made
  std::string reference;  // the whole output
};

struct BatchCase {
  std::string name;
  std::map<std::string, std::string> files;  // the run's folder before the run
  std::vector<std::string> folders;          // and its empty folders
  std::vector<std::string> options;
  std::vector<Input> inputs;  // in the order given
  std::string list;           // the file that names the inputs (--from), or none
  int clean_status = 0;       // of the run that fails nothing

  [[nodiscard]] bool has(const std::string& option) const {
    for (const std::string& given : options) {
      if (given.starts_with(option)) {
        return true;
      }
    }
    return false;
  }
  [[nodiscard]] bool verbose() const { return has("-v"); }
  // A list that cannot be read, or an output folder that cannot be had, is
  // a usage error.
  [[nodiscard]] bool may_refuse_use() const { return has("--from") || has("--into"); }
};

std::vector<BatchCase> cases() {
  const std::string welcome = "@X0FWelcome@X07 to the board\r\n\r\n@X1FBulletins@X0E 1\r\nlast";
  const std::string welcomed = "Welcome to the board\r\n\r\nBulletins 1\r\nlast\r\n";
  const std::string news = "@X1Fnews@X07 of the day\r\n";
  const std::string told = "news of the day\r\n";
  const std::string bye = "@X0EGood@X07bye\r\n";
  const std::string said = "Goodbye\r\n";
  // The third file's output stands there already in small letters: kept.
  const BatchCase one_folder{
      "OneFolder",
      {{"in/A.TXT", welcome},
       {"in/b.txt", news},
       {"in/C.PCB", bye},
       {"in/c.new", "an earlier output\r\n"}},
      {},
      {"-j1"},
      {{"in/A.TXT", "in/A.NEW", welcomed}, {"in/b.txt", "in/B.NEW", told}, {"in/C.PCB", "", ""}},
      "",
      1};
  std::vector<BatchCase> out{one_folder};
  BatchCase jobs = one_folder;
  jobs.name = "OneFolderThreeJobs";
  jobs.options = {"-j3"};
  out.push_back(jobs);
  out.push_back({"IntoFolder",
                 {{"one/a.pcb", welcome}, {"two/B.BBS", news}},
                 {"OUT"},
                 {"-j2", "--into=OUT"},
                 {{"one/a.pcb", "OUT/A.PCB", welcomed}, {"two/B.BBS", "OUT/B.BBS", told}},
                 "",
                 0});
  // A line ended by CR LF, an empty line and a last line without its LF.
  out.push_back({"VerboseFromList",
                 {{"names.lst", "x/ONE.TXT\r\nx/two.txt\n\nx/THREE.TXT"},
                  {"x/ONE.TXT", welcome},
                  {"x/two.txt", news},
                  {"x/THREE.TXT", bye}},
                 {},
                 {"-v", "--from=names.lst"},
                 {{"x/ONE.TXT", "x/ONE.NEW", welcomed},
                  {"x/two.txt", "x/TWO.NEW", told},
                  {"x/THREE.TXT", "x/THREE.NEW", said}},
                 "names.lst",
                 0});
  // Both make d/X.NEW: the first that converts makes it, a later one clashes.
  out.push_back({"Clash",
                 {{"d/X.PCB", welcome}, {"d/X.BBS", news}},
                 {},
                 {"-j2"},
                 {{"d/X.PCB", "d/X.NEW", welcomed}, {"d/X.BBS", "d/X.NEW", told}},
                 "",
                 1});
  return out;
}

void PrintTo(const BatchCase& c, std::ostream* out) {
  *out << c.name;
}

// The line of a file, as the batch writes it.
std::string line_of(const Input& input, FileResult result) {
  return batch::result_line(input.name, result, true);
}

// What a line of standard output said of a file.
struct FileLine {
  std::size_t input = 0;
  Kind kind = Kind::failed;
  std::string text;
};

// What the sample lines below have for every name and reason: the text of a
// line that every line of its kind has ends where this, or a number, begins.
constexpr std::string_view filled = "<>";

// The beginnings of the lines of each kind, after "NAME: ", taken from the
// batch's own lines.
std::vector<std::pair<std::string, Kind>> line_beginnings() {
  using Step = FileResult::Step;
  std::vector<std::pair<std::string, Kind>> beginnings;
  const std::string name(filled);
  auto add = [&](FileResult result) {
    result.output = result.other = result.reason = std::string(filled);
    std::string line = batch::result_line(name, result, true).substr(name.size() + 2);
    line.resize(std::min({line.find(filled), line.find('0'), line.find('\n')}));
    beginnings.emplace_back(line, result.kind);
  };
  for (const Kind kind : {Kind::converted, Kind::output_exists, Kind::clash, Kind::not_dos_name,
                          Kind::line_too_long, Kind::stopped}) {
    add({.kind = kind});
  }
  for (const Step step : {Step::read, Step::write, Step::no_room, Step::other, Step::unmatched}) {
    add({.kind = Kind::failed, .step = step});
  }
  return beginnings;
}

class BatchHostFaultSweep : public ::testing::TestWithParam<BatchCase> {
 protected:
  void SetUp() override {
    if (const std::string why = start_.prepare(); !why.empty()) {
      GTEST_SKIP() << why;
    }
  }

  // Runs the case once in a fresh scratch folder.
  Finished run(const Injection& injection) {
    const BatchCase& c = GetParam();
    e2e::ScratchDir scratch;
    for (const auto& [name, bytes] : c.files) {
      scratch.write(name, bytes);
    }
    for (const std::string& folder : c.folders) {
      scratch.make_dir(folder);
    }
    const auto before = snapshot(scratch.path());
    const std::string tally = (fs::path(tally_dir_.path()) / "tally").string();
    fs::remove(tally);
    std::vector<std::string> argv = {MORVALIN_BATCH_PROGRAM};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    if (c.list.empty()) {
      for (const Input& input : c.inputs) {
        argv.push_back(input.name);
      }
    }
    Finished outcome =
        start_redirected(scratch.path(), argv, start_.environment(injection, tally, {}),
                         (fs::path(tally_dir_.path()) / "error").string());
    take_stock(outcome, scratch.path(), before, tally);
    return outcome;
  }

  // Which inputs the run converted, told by the outputs it left; what it
  // made that it should not have goes into `broken`.
  static std::vector<bool> converted_inputs(const Finished& outcome,
                                            std::vector<std::string>& broken) {
    const BatchCase& c = GetParam();
    std::vector<bool> converted(c.inputs.size(), false);
    std::set<std::string> outputs;
    for (const Input& input : c.inputs) {
      outputs.insert(input.output);
    }
    for (const std::string& name : outcome.created) {
      if (!outputs.contains(name)) {
        broken.push_back("the run created " + name);
      }
    }
    for (const std::string& output : outputs) {
      const auto made = outcome.files.find(output);
      if (output.empty() || made == outcome.files.end() || c.files.contains(output)) {
        continue;
      }
      bool whole = false;
      for (std::size_t i = 0; i < c.inputs.size() && !whole; ++i) {
        if (c.inputs[i].output == output && made->second == c.inputs[i].reference) {
          converted[i] = whole = true;
        }
      }
      if (!whole) {
        broken.push_back(output + " is left with " + std::to_string(made->second.size()) +
                         " bytes that are not the whole output of its input");
      }
    }
    return converted;
  }

  // The line's file and kind, when it is a line for a file of the batch.
  static std::optional<FileLine> file_line(const std::string& line) {
    const BatchCase& c = GetParam();
    static const auto beginnings = line_beginnings();
    std::optional<FileLine> found;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      const std::string start = batch::shown_name(c.inputs[i].name) + ": ";
      if (line.starts_with(start) && start.size() > longest) {
        longest = start.size();
        found = FileLine{i, Kind::failed, line};
      }
    }
    if (!found) {
      return std::nullopt;
    }
    const std::string why = line.substr(longest);
    for (const auto& [beginning, kind] : beginnings) {
      if (why.starts_with(beginning)) {
        found->kind = kind;
        return found;
      }
    }
    return std::nullopt;
  }

  // What a file's line says against what the run left.
  static void check_line(const FileLine& line, const std::vector<bool>& converted,
                         std::vector<std::string>& broken) {
    const BatchCase& c = GetParam();
    const Input& input = c.inputs[line.input];
    if (line.kind == Kind::converted) {
      if (!converted[line.input]) {
        broken.push_back("the line \"" + line.text + "\" names a file not converted");
      } else if (line.text + "\n" !=
                 line_of(input, {.kind = Kind::converted, .output = input.output})) {
        broken.push_back("the line \"" + line.text + "\" names another output");
      }
      return;
    }
    if (converted[line.input]) {
      broken.push_back("the line \"" + line.text + "\" names a file converted");
      return;
    }
    if (line.kind != Kind::clash) {
      return;
    }
    // The earlier file that made the output is the one named.
    bool named = false;
    for (std::size_t i = 0; i < line.input; ++i) {
      named = named || (converted[i] && c.inputs[i].output == input.output &&
                        line.text + "\n" == line_of(input, {.kind = Kind::clash,
                                                            .output = input.output,
                                                            .other = c.inputs[i].name}));
    }
    if (!named) {
      broken.push_back("the line \"" + line.text + "\" names no earlier file that made " +
                       input.output);
    }
  }

  // The lines of standard output against what the run left. Where a write
  // to it failed, the lines that are there are held to the same rules; the
  // rest of them may be missing or cut.
  static void check_lines(const Finished& outcome, const std::vector<bool>& converted,
                          std::vector<std::string>& broken) {
    const BatchCase& c = GetParam();
    const bool whole = outcome.lost == 0;
    std::vector<std::string> lines;
    std::istringstream split(outcome.console);
    for (std::string line; std::getline(split, line);) {
      lines.push_back(line);
    }
    if (whole && !outcome.console.empty() && !outcome.console.ends_with('\n')) {
      broken.emplace_back("standard output does not end with a whole line");
    }
    batch::Summary counted;
    std::vector<bool> told(c.inputs.size(), false);
    std::size_t next = 0;
    for (std::size_t i = 0; i + (whole ? 1 : 0) < lines.size(); ++i) {
      const std::optional<FileLine> line = file_line(lines[i]);
      if (!line) {
        if (whole) {
          broken.push_back("the line \"" + lines[i] + "\" is not a line for a file of the batch");
        }
        continue;
      }
      check_line(*line, converted, broken);
      if (whole && line->input < next) {
        broken.push_back("the line \"" + lines[i] + "\" is out of the order given");
      }
      next = line->input + 1;
      told[line->input] = true;
      if (line->kind != Kind::converted) {
        counted.count(line->kind);
      }
    }
    std::size_t converted_count = 0;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      converted_count += converted[i] ? 1 : 0;
      if (whole && !told[i] && (!converted[i] || c.verbose())) {
        broken.push_back("no line for " + c.inputs[i].name);
      }
    }
    check_summary(lines, whole, converted_count, counted, broken);
  }

  // The summary: the last line, whose counts are those of the lines and of
  // the files converted; where a write failed, any line that begins as a
  // summary counts every file and those converted.
  static void check_summary(const std::vector<std::string>& lines, bool whole,
                            std::size_t converted_count, batch::Summary counted,
                            std::vector<std::string>& broken) {
    const BatchCase& c = GetParam();
    for (std::size_t i = 0; i < converted_count; ++i) {
      counted.count(Kind::converted);
    }
    if (whole) {
      const std::string summary = counted.line();
      if (lines.empty() || lines.back() + "\n" != summary) {
        broken.push_back("the summary is \"" + (lines.empty() ? "" : lines.back()) + "\", not \"" +
                         summary.substr(0, summary.size() - 1) + "\"");
      }
      return;
    }
    static const std::regex start("^([0-9,]+) files?: ([0-9,]+) converted");
    for (const std::string& line : lines) {
      std::smatch match;
      if (std::regex_search(line, match, start) &&
          (match[1].str() != batch::grouped(c.inputs.size()) ||
           match[2].str() != batch::grouped(converted_count))) {
        broken.push_back("the summary \"" + line + "\" counts " + match[1].str() + " files, " +
                         match[2].str() + " converted");
      }
    }
  }

  // Standard error: nothing, or after a usage error its line and the line
  // that points at the help, unless a write to it failed.
  static void check_error(const Finished& outcome, std::vector<std::string>& broken) {
    if (outcome.lost_errors != 0) {
      return;
    }
    const std::string& error = outcome.error;
    const bool usage_error = error.starts_with(std::string(batch::text::program) + ": ") &&
                             error.ends_with(batch::text::try_help) &&
                             std::count(error.begin(), error.end(), '\n') == 2;
    if (outcome.status == 2 ? !usage_error : !error.empty()) {
      broken.push_back("standard error holds " + ::testing::PrintToString(error));
    }
  }

  // Every broken rule of a run, described.
  static std::vector<std::string> broken_rules(const Finished& outcome) {
    const BatchCase& c = GetParam();
    std::vector<std::string> broken;
    for (const auto& name : outcome.changed) {
      broken.push_back(name + ", there before the run, was changed or removed");
    }
    const std::vector<bool> converted = converted_inputs(outcome, broken);
    if (outcome.hung) {
      broken.emplace_back("the run did not end within the deadline");
      return broken;
    }
    if (outcome.signal != 0) {
      broken.push_back("the run was ended by signal " + std::to_string(outcome.signal));
      return broken;
    }
    const bool all = std::find(converted.begin(), converted.end(), false) == converted.end();
    const bool none = std::find(converted.begin(), converted.end(), true) == converted.end();
    // A batch with no memory for its own work says so and ends with status
    // 1, before or after any file's line: only its outputs are held to the
    // rules. (Its standard error is not a terminal here, so a write there
    // that failed may have been that message; and a batch that ends at once
    // for want of memory leaves no tally of its failed writes.)
    // A usage error whose message was lost is status 2 with nothing done.
    if (!outcome.tallied || outcome.lost_errors > 0 ||
        outcome.error == batch::text::out_of_memory) {
      const bool refused_use = outcome.status == 2 && c.may_refuse_use() && none;
      if (outcome.status != 1 && !refused_use) {
        broken.push_back("exit status " + std::to_string(outcome.status) +
                         " after running out of memory or with standard error lost");
      }
      return broken;
    }
    check_error(outcome, broken);
    if (outcome.status == 2 && c.may_refuse_use()) {
      if (!none || !outcome.console.empty()) {
        broken.emplace_back("a usage error after converting, or with lines on standard output");
      }
      return broken;
    }
    if (outcome.status == 0 && !all) {
      broken.emplace_back("exit status 0 with a file not converted");
    } else if (outcome.status == 1 && all) {
      broken.emplace_back("exit status 1 with every file converted");
    } else if (outcome.status != 0 && outcome.status != 1) {
      broken.push_back("exit status " + std::to_string(outcome.status));
    }
    check_lines(outcome, converted, broken);
    return broken;
  }

  // Runs with the injection and reports what it broke; returns the run.
  Finished sweep(const Injection& injection) {
    Finished outcome = run(injection);
    ++runs_;
    const std::vector<std::string> broken = broken_rules(outcome);
    if (!broken.empty() && reported_++ < enough) {
      ADD_FAILURE() << GetParam().name << ", " << injection.describe() << ":" << listed(broken)
                    << "\n  status " << outcome.status << ", lost writes " << outcome.lost
                    << ", standard output: " << ::testing::PrintToString(outcome.console)
                    << "\n  standard error: " << ::testing::PrintToString(outcome.error);
    }
    return outcome;
  }

  static constexpr int enough = 20;
  FaultStart start_;
  e2e::ScratchDir tally_dir_;
  int runs_ = 0;
  int reported_ = 0;
};

TEST_P(BatchHostFaultSweep, EveryCallFailedInTurnAndAtRandomEndsCleanly) {
  const BatchCase& c = GetParam();
  const Finished clean = run({});
  const std::vector<std::string> broken = broken_rules(clean);
  ASSERT_TRUE(broken.empty()) << "the clean run:" << listed(broken)
                              << "\n  standard output: " << ::testing::PrintToString(clean.console)
                              << "\n  standard error: " << ::testing::PrintToString(clean.error);
  ASSERT_EQ(clean.status, c.clean_status) << clean.console;
  // Each output is made, by the first input that gives it.
  std::set<std::string> made;
  for (const Input& input : c.inputs) {
    if (!input.output.empty() && made.insert(input.output).second) {
      EXPECT_EQ(clean.files.at(input.output), input.reference) << input.output;
    }
  }

  const std::string counts =
      sweep_every_injection([this](const Injection& injection) { return run(injection); },
                            [this](const Injection& injection) { return sweep(injection); },
                            [this] { return reported_ >= enough; });
  std::cout << "[ sweep    ] " << c.name << ": calls of the clean run:" << counts
            << "\nfault sweep: " << runs_ << " runs injected\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchHostFaultSweep, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace morvalin::reliability
