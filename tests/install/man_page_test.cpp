// The manual pages against the programs: each page formats without warnings
// and names its program and the version it is built as, and the list of
// messages of morvalin's page holds every message that program prints,
// exactly as it prints it, and no other. The program's texts come from the
// program itself: the console of the built program in the runs that produce
// each message, and the failure texts and the key-wait prompt of the code it
// is built from.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "e2e/program.h"
#include "runtime/failure.h"
#include "runtime/string_space.h"

namespace morvalin::install {
namespace {

using e2e::run_program;
using e2e::RunResult;
using e2e::ScratchDir;
using Lines = std::set<std::string>;

// The page of each program the install puts in place.
struct Page {
  const char* program;
  std::string path() const { return std::string(MORVALIN_DOC_DIR) + "/" + program + ".1"; }
};
constexpr Page pages[] = {{"morvalin"}, {"morvalin-batch"}};
// The page whose messages are checked against the program's runs.
const std::string man_page = Page{"morvalin"}.path();

struct Shell {
  std::string out;  // standard output, and standard error where the command sends it there
  int status = -1;
};

Shell shell(const std::string& command) {
  Shell result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    result.out.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have_groff() {
  return shell("command -v groff > /dev/null 2>&1").status == 0;
}

// groff with the man macros on a manual page; its warnings go to the output.
Shell groff(const std::string& options, const std::string& page = man_page) {
  return shell("groff -man " + options + " '" + page + "' 2>&1");
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
       start = end + separator.size()) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string trimmed(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) {
    return {};
  }
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// The roff escapes the message list uses, turned back into the characters
// they stand for; any other escape fails the test, so that nothing is read
// wrongly.
std::string unescaped(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const std::string rest = line.substr(i + 1, 2);
    if (rest.starts_with('-')) {
      out += '-';
      i += 1;
    } else if (rest.starts_with('e')) {
      out += '\\';
      i += 1;
    } else if (rest.starts_with('&')) {
      i += 1;
    } else if (rest == "fI" || rest == "fR" || rest == "fB" || rest == "fP") {
      i += 2;
    } else {
      ADD_FAILURE() << "escape the test does not read: \\" << rest << " in " << line;
    }
  }
  return out;
}

// Every line of the example blocks of the MESSAGES section of the source.
Lines messages_in_source() {
  std::ifstream in(man_page);
  EXPECT_TRUE(in) << man_page;
  Lines messages;
  bool in_section = false;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) {
      in_section = line == ".SH MESSAGES";
    } else if (in_section && line == ".EX") {
      in_block = true;
    } else if (in_section && line == ".EE") {
      in_block = false;
    } else if (in_block && !line.empty() && !line.starts_with('.')) {
      messages.insert(unescaped(line));
    }
  }
  return messages;
}

// Every line of the MESSAGES section as a terminal shows it, without the
// indentation and without bold or underlining.
Lines messages_rendered() {
  const Shell page = groff("-Tutf8 -P-c -P-b -P-u");
  EXPECT_EQ(page.status, 0) << page.out;
  Lines lines;
  bool in_section = false;
  for (const std::string& line : split(page.out, "\n")) {
    if (!line.empty() && line[0] != ' ') {
      in_section = line == "MESSAGES";
    } else if (in_section && !trimmed(line).empty()) {
      lines.insert(trimmed(line));
    }
  }
  return lines;
}

// The texts the untrapped-failure report can show: those of the ordinary
// failures. The fatal ones are start-up failures of a DOS version check,
// which this host does not make.
Lines failure_texts() {
  Lines texts;
  for (int number = 1; number < fail::first_fatal; ++number) {
    texts.insert(failure_text(static_cast<std::uint16_t>(number)));
  }
  return texts;
}

// A line of the untrapped-failure report in the form the manual page states
// it: its failure text, phase and address replaced by their names there.
std::optional<std::string> report_form(const std::string& line) {
  std::string best;
  for (const std::string& text : failure_texts()) {
    if (line.starts_with(text + " in line ") && text.size() > best.size()) {
      best = text;
    }
  }
  if (best.empty()) {
    return std::nullopt;
  }
  std::string form = "failure text" + line.substr(best.size());
  form = std::regex_replace(form, std::regex("^failure text in line [0-9]+ of "),
                            "failure text in line phase of ");
  return std::regex_replace(form, std::regex("[0-9A-F]{4}:[0-9A-F]{4}$"), "SSSS:OOOO");
}

struct Situation {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  e2e::RunOptions options;
  bool reports = false;  // the run ends with an untrapped-failure report
};

// Runs the built program in every situation that gives a message of its own
// and collects the lines of its console.
Lines messages_of_runs() {
  const std::string long_line = "a\r\n" + std::string(40000, 'x') + "\r\n";
  const std::string long_argument(120000, 'A');
  const Situation situations[] = {
      {"no file name", {}, {}},
      {"a good run", {"BASE.TXT"}, {{"BASE.TXT", "@X0Fa\r\n"}}},
      {"the output exists", {"BASE.TXT"}, {{"BASE.TXT", "a\r\n"}, {"BASE.NEW", "old"}}},
      {"no such file", {"BASE.TXT"}, {}},
      {"an over-long line, then a full disk as the end of run writes the line before it",
       {"LONG.TXT"},
       {{"LONG.TXT", long_line}},
       {.file_size_limit = 0},
       true},
      {"arguments beyond the memory for texts",
       std::vector<std::string>(StringSpace::host_capacity / long_argument.size() + 1,
                                long_argument),
       {},
       {},
       true},
  };
  Lines messages;
  for (const auto& s : situations) {
    ScratchDir dir;
    for (const auto& [name, bytes] : s.files) {
      dir.write(name, bytes);
    }
    const RunResult run = run_program(dir.path(), s.args, s.options);
    EXPECT_TRUE(run.console.ends_with("\r\n")) << s.what;
    int reports = 0;
    for (const std::string& line : split(run.console, "\r\n")) {
      if (auto form = report_form(line)) {
        messages.insert(*form);
        ++reports;
      } else if (!line.empty()) {
        messages.insert(line);
      }
    }
    EXPECT_EQ(reports, s.reports ? 1 : 0) << s.what << ":\n" << run.console;
  }
  return messages;
}

TEST(ManPage, FormatsWithoutWarnings) {
  if (!have_groff()) {
    GTEST_SKIP() << "groff is not installed";
  }
  for (const Page& page : pages) {
    for (const char* device : {"ps", "utf8"}) {
      const Shell check = groff(std::string("-ww -z -T") + device, page.path());
      EXPECT_EQ(check.status, 0) << page.program << ", " << device;
      EXPECT_EQ(check.out, "") << page.program << ", " << device;
    }
  }
}

// The title line names the program in capitals, section 1, and the version
// the build makes, and the NAME section starts with the program's name: a
// page copied from another, or left behind at a new version, fails.
TEST(ManPage, NamesItsProgramAndTheVersion) {
  for (const Page& page : pages) {
    std::ifstream in(page.path());
    ASSERT_TRUE(in) << page.path();
    std::string title;
    std::string name_line;
    for (std::string line, previous; std::getline(in, line); previous = line) {
      if (line.starts_with(".TH ") && title.empty()) {
        title = line;
      }
      if (previous == ".SH NAME" && name_line.empty()) {
        name_line = line;
      }
    }
    std::string upper = page.program;
    for (char& c : upper) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::string version = "\"Morvalin " + std::string(MORVALIN_VERSION) + "\"";
    EXPECT_TRUE(title.starts_with(".TH " + upper + " 1 ")) << page.program << ": " << title;
    EXPECT_NE(title.find(" " + version + " "), std::string::npos) << page.program << ": " << title;
    EXPECT_TRUE(name_line.starts_with(std::string(page.program) + " \\- "))
        << page.program << ": " << name_line;
  }
}

TEST(ManPage, StatesEveryMessageAsTheProgramPrintsIt) {
  if (!have_groff()) {
    GTEST_SKIP() << "groff is not installed";
  }
  Lines program = messages_of_runs();
  program.merge(failure_texts());
  program.insert(std::string(text::key_wait));

  const Lines source = messages_in_source();
  const Lines rendered = messages_rendered();
  for (const std::string& message : program) {
    EXPECT_TRUE(source.contains(message)) << "the manual page lacks: " << message;
    EXPECT_TRUE(rendered.contains(message)) << "the manual page shows otherwise: " << message;
  }
  for (const std::string& message : source) {
    EXPECT_TRUE(program.contains(message)) << "the program never prints: " << message;
  }
}

}  // namespace
}  // namespace morvalin::install
