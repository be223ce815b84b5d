// morvalin-batch held against morvalin itself: a folder of display files of
// every kind (names in capitals, small letters and both, outputs already
// there, two inputs for one output, names beyond 8.3, lines too long, a file
// that cannot be read, a name given twice), converted once by one batch and
// once by morvalin run on each file in turn, in the file's own folder. The
// folders left and what became of each file are the same, whatever the
// number of jobs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "e2e/batch_run.h"
#include "e2e/program.h"

namespace morvalin::e2e {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Each morvalin run under Wine costs far more than on Linux: fewer files.
constexpr int plain_files = 40;
constexpr bool case_sensitive_names = false;
#else
constexpr int plain_files = 240;
constexpr bool case_sensitive_names = true;
#endif

// A file of the folder, by its path from the folder, with its bytes and
// permissions.
struct Entry {
  std::string path;
  std::string bytes;
  int mode = 0644;
};

// The folder of a comparison and the names a batch is given, in order, each
// from the folder the batch runs in.
struct Layout {
  std::vector<Entry> entries;
  std::vector<std::string> names;
};

// A small generator of its own, so that the layout is the same on every
// host and with every standard library.
class Numbers {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::size_t below(std::size_t bound) { return next() % bound; }

 private:
  std::uint64_t state_ = 20240917;
};

// A name spelt one of four ways: in capitals, in small letters, capitalised,
// or with every other letter small.
std::string spelt(const std::string& name, std::size_t way) {
  std::string out = name;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    const bool small = way == 1 || (way == 2 && i > 0) || (way == 3 && i % 2 == 1);
    out[i] = static_cast<char>(small ? std::tolower(c) : std::toupper(c));
  }
  return out;
}

// Display text of many shapes, chosen by `n`: lines with codes, an empty
// file, an unended last line, CR alone, bytes above 0x7F, data after the
// end-of-file mark, a code made by a removal, a larger file, the longest line
// that can be read and one a character longer, after other lines.
std::string display_text(int n) {
  const std::string tag = std::to_string(n);
  switch (n % 11) {
    case 0:
      return "@X1FHello@X07 world " + tag + "\r\n";
    case 1:
      return "";
    case 2:
      return "@X0Aunended " + tag;
    case 3:
      return "one\rtwo @X4E" + tag + "\r";
    case 4:
      return "\xb0\xdb@X4Fbox\xdb\xb0 " + tag + "\r\n";
    case 5:
      return "before " + tag + "\r\n\x1a after\r\n";
    case 6:
      return "@@X1FX07 made " + tag + "\r\n@X\r\n@X1\r\n";
    case 7:
      return display_lines("large " + tag, 1500 + n).input;
    case 8:
      return std::string(32766, 'y') + "\r\n@X0C" + tag + "\r\n";
    case 9:
      return "kept " + tag + "\r\n" + std::string(32767, 'z') + "\r\nlost\r\n";
    default:
      return display_lines("short " + tag, n % 7 + 1).input;
  }
}

// Lines of text ended by LF alone, longer in all than a line may be.
std::string lf_text(int n) {
  std::string text;
  while (text.size() <= 33000) {
    text += "@X0Bunix line " + std::to_string(n) + " of a file ended in LF\n";
  }
  return text;
}

const std::string area1 = "area1";
const std::string area2 = "Area 2";
// A folder path of more than 200 characters.
const std::string deep = [] {
  std::string path = "deep";
  for (int n = 1; n <= 6; ++n) {
    path += "/a-folder-with-a-rather-long-name-" + std::to_string(n);
  }
  return path;
}();

struct LayoutKind {
  // Outputs already there beside their inputs, and inputs named BASE.NEW;
  // a batch with --into writes elsewhere and so is not held up by them.
  bool outputs_beside = true;
};

// Files of every kind in three folders, the last one far down a long path.
Layout make_layout(const LayoutKind& kind) {
  Layout layout;
  Numbers numbers;
  const auto folder_of = [](int n) { return n % 9 == 4 ? deep : n % 2 == 0 ? area1 : area2; };
  const auto add = [&](const std::string& path, const std::string& bytes, int mode = 0644) {
    layout.entries.push_back({path, bytes, mode});
    layout.names.push_back(path);
  };
  for (int n = 0; n < plain_files; ++n) {
    const std::string base = (n % 3 == 0 ? "NEWS" : "BUL") + std::to_string(n);
    add(folder_of(n) + "/" + spelt(base + (n % 5 == 0 ? ".BBS" : ".PCB"), numbers.below(4)),
        display_text(n));
  }
  // Outputs already there, in several spellings, for inputs named in
  // every spelling.
  if (kind.outputs_beside) {
    for (int k = 0; k < 15; ++k) {
      const std::string base = "OLD" + std::to_string(k);
      const std::string folder = folder_of(k);
      layout.entries.push_back({folder + "/" + spelt(base + ".NEW", k % 4), "old " + base});
      add(folder + "/" + spelt(base + ".PCB", (k + 1) % 4), display_text(k));
    }
    add(area1 + "/menu.new", "@X0Fmenu\r\n");
  }
  // Two inputs for one output; the first of each pair named either.
  for (int k = 0; k < 15; ++k) {
    const std::string base = "PAIR" + std::to_string(k);
    const std::string folder = folder_of(k + 1);
    const std::string pcb = folder + "/" + spelt(base + ".PCB", k % 4);
    const std::string bbs = folder + "/" + spelt(base + ".BBS", (k + 2) % 4);
    layout.entries.push_back({pcb, display_text(k + 3)});
    layout.entries.push_back({bbs, display_text(k + 5)});
    layout.names.push_back(k % 2 == 0 ? pcb : bbs);
    layout.names.push_back(k % 2 == 0 ? bbs : pcb);
  }
  // Names beyond 8.3.
  for (const char* name : {"welcome-screen.pcb", "VERYLONGNAME.BBS", "bulletin.pcbx",
                           "two.dots.pcb", "Long Name Here.Pcb"}) {
    add(area2 + "/" + name, "@X0Flong name\r\n");
  }
  // Lines ended by LF alone; the first of them has a twin that can be read.
  for (int k = 0; k < 5; ++k) {
    add(folder_of(k) + "/" + spelt("UNIX" + std::to_string(k) + ".PCB", k % 4), lf_text(k));
  }
  add(folder_of(0) + "/unix0.bbs", "@X0Fthe twin\r\n");
  add(area1 + "/a b.pcb", "@X0Fa blank in the name\r\n");
  // One name in two folders: two outputs beside their inputs, one with --into.
  add(area1 + "/RULES.PCB", "@X0Fthe rules of area 1\r\n");
  add(area2 + "/rules.pcb", "@X0Fthe rules of area 2\r\n");
  layout.names.push_back(area2 + "/gone.pcb");
  // A file the run may not read: root reads any file, and Windows has no
  // such mode.
#ifndef _WIN32
  if (::geteuid() == 0) {
    std::printf("left out the unreadable file: the tests run as root, who reads any file\n");
  } else {
    add(area1 + "/SECRET.PCB", "@X0Fsecret\r\n", 0);
  }
#endif
  // One spelling of a name in capitals and another, both inputs: a name
  // leads to the entry spelt as its DOS name first.
  if (case_sensitive_names) {
    layout.entries.push_back({area1 + "/CASE1.PCB", "@X0Fcapitals\r\n"});
    add(area1 + "/case1.pcb", "@X0Fsmall\r\n");
    layout.names.push_back(area1 + "/CASE1.PCB");
    layout.entries.push_back({area2 + "/Case2.pcb", "@X0Fcapitalised\r\n"});
    add(area2 + "/case2.PCB", "@X0Fother\r\n");
  }
  // The order of the names: shuffled, then the first file's name again.
  const std::string first = layout.names.front();
  for (std::size_t i = layout.names.size() - 1; i > 0; --i) {
    std::swap(layout.names[i], layout.names[numbers.below(i + 1)]);
  }
  layout.names.push_back(first);
  return layout;
}

void write_layout(const ScratchDir& dir, const Layout& layout) {
  for (const Entry& entry : layout.entries) {
    dir.write(entry.path, entry.bytes, entry.mode);
  }
}

// The entries of a folder, by name.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string in_capitals(std::string name) {
  for (char& c : name) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

// Whether the folder has an entry spelt as `name` in any case.
bool has_any_spelling(const fs::path& folder, const std::string& name) {
  const std::set<std::string> names = listing(folder);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& entry) { return in_capitals(entry) == name; });
}

// Converts each name in turn by morvalin run in the name's folder on its
// final name, as a user would one by one; the output of a failed run goes.
// With `into`, each output is then moved to that folder under the input's
// name in capitals, and a name already there in any spelling is not
// converted. Whether each was converted.
//
// A DOS path is short, and morvalin takes its folder as the current
// directory of a DOS drive: for each run the folder is moved to a short
// path, and back after it.
std::vector<bool> one_by_one(const ScratchDir& dir, const std::vector<std::string>& names,
                             const std::string& into = "") {
  std::vector<bool> converted;
  const fs::path stand_in = fs::path(dir.path()) / "_";
  for (const std::string& name : names) {
    const fs::path path = fs::path(dir.path()) / name;
    const std::string output = in_capitals(path.filename().string());
    if (!into.empty() && has_any_spelling(fs::path(dir.path()) / into, output)) {
      converted.push_back(false);
      continue;
    }
    fs::rename(path.parent_path(), stand_in);
    const std::set<std::string> before = listing(stand_in);
    const RunResult run = run_program(stand_in.string(), {path.filename().string()});
    std::vector<std::string> made;
    for (const std::string& entry : listing(stand_in)) {
      if (before.count(entry) == 0) {
        made.push_back(entry);
      }
    }
    converted.push_back(run.status == 0);
    if (run.status != 0) {
      for (const std::string& entry : made) {
        fs::remove(stand_in / entry);
      }
    } else if (!into.empty()) {
      EXPECT_EQ(made.size(), 1U) << name;
      if (made.size() == 1) {
        fs::rename(stand_in / made[0], fs::path(dir.path()) / into / output);
      }
    }
    fs::rename(stand_in, path.parent_path());
  }
  return converted;
}

// What became of each name by the batch's lines (it runs with --verbose: one
// line for each name, in order), each checked to begin with its name.
std::vector<bool> batch_outcomes(const std::string& console, const std::vector<std::string>& names,
                                 std::string& summary) {
  std::vector<bool> converted;
  std::istringstream lines(console);
  std::string line;
  for (const std::string& name : names) {
    if (!std::getline(lines, line)) {
      ADD_FAILURE() << "no line for " << name;
      return converted;
    }
    EXPECT_TRUE(line.starts_with(name + ": ")) << line << " is not about " << name;
    converted.push_back(line.starts_with(name + ": converted to "));
  }
  std::getline(lines, summary);
  EXPECT_FALSE(std::getline(lines, line)) << "a line after the summary: " << line;
  return converted;
}

// The names with what became of each, one a line, for a failure's message.
std::string outcomes_shown(const std::vector<std::string>& names, const std::vector<bool>& done) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < done.size(); ++i) {
    out += (done[i] ? "converted  " : "not        ") + names[i] + "\n";
  }
  return out;
}

void compare(const Layout& layout, const std::vector<std::string>& into_args,
             const std::string& into) {
  ScratchDir by_morvalin;
  write_layout(by_morvalin, layout);
  if (!into.empty()) {
    by_morvalin.make_dir(into);
    // An output of that name already there, in another spelling.
    by_morvalin.write(into + "/News3.Pcb", "theirs");
  }
  const std::vector<bool> expected = one_by_one(by_morvalin, layout.names, into);
  const auto converted =
      static_cast<std::size_t>(std::count(expected.begin(), expected.end(), true));
  ASSERT_GT(converted, layout.names.size() / 2) << outcomes_shown(layout.names, expected);
  for (const char* jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    ScratchDir by_batch;
    write_layout(by_batch, layout);
    if (!into.empty()) {
      by_batch.make_dir(into);
      by_batch.write(into + "/News3.Pcb", "theirs");
    }
    std::vector<std::string> args = {"-v", jobs};
    args.insert(args.end(), into_args.begin(), into_args.end());
    args.insert(args.end(), layout.names.begin(), layout.names.end());
    const RunResult run = run_batch(by_batch.path(), args);
    std::string summary;
    const std::vector<bool> outcomes = batch_outcomes(run.console, layout.names, summary);
    EXPECT_EQ(outcomes, expected) << "the batch:\n"
                                  << outcomes_shown(layout.names, outcomes) << "morvalin:\n"
                                  << outcomes_shown(layout.names, expected);
    EXPECT_TRUE(summary.starts_with(std::to_string(layout.names.size()) +
                                    " files: " + std::to_string(converted) + " converted, "))
        << summary;
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(same_files(by_batch.files(), by_morvalin.files()));
  }
}

TEST(BatchCompare, EachFileBecomesWhatMorvalinMakesOfItInItsFolder) {
  ASSERT_GT(deep.size(), 200U);
  compare(make_layout({}), {}, "");
}

// With --into, each output goes to the one folder under its input's name;
// an input of that name from another folder clashes with it.
TEST(BatchCompare, IntoAFolderEachFileBecomesWhatMorvalinMakesOfIt) {
  const Layout layout = make_layout({.outputs_beside = false});
  // The layout has the input whose output is already there.
  ASSERT_NE(std::find_if(layout.names.begin(), layout.names.end(),
                         [](const std::string& name) {
                           return in_capitals(fs::path(name).filename().string()) == "NEWS3.PCB";
                         }),
            layout.names.end());
  compare(layout, {"--into=Out Folder"}, "Out Folder");
}

}  // namespace
}  // namespace morvalin::e2e
