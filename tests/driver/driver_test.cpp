/*
 * Runs the whole program on a DOS platform held in memory and checks the console bytes or screen,
 * the files, the exit status and the calls made. A test sets up the platform first, with files,
 * console, DOS version or a failure planted at a certain call, and then runs a Driver over it. The
 * fixture's run() adds two checks to each run: the status reported to the platform and the absence
 * of open handles. Failure reports contain an address, so they are matched by patterns built from
 * the helpers at the top; the other texts are compared exactly.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_platform.h"
#include "testkit/console_bytes.h"

namespace morvalin {
namespace {

using testing::MemoryPlatform;

using expected::banner;
using expected::catch_all;
using expected::key_wait;
using expected::success;
using expected::usage;
const std::string overwrite = expected::overwrite("BULLETIN");

// Text matched literally inside a regular expression.
std::string literal(const std::string& text) {
  // In the replacement $& stands for the matched character and the backslash for itself, so "(tm)"
  // becomes "\(tm\)". The pattern is built once, on the first call.
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The untrapped-failure report's text line as a pattern.
std::string report_line(const std::string& text, const std::string& where) {
  return literal(text + " in line " + where + "module MORVALIN at address ") +
         "[0-9A-F]{4}:[0-9A-F]{4}";
}

// The untrapped-failure report as a pattern: the address is the raising
// site's, matched by its form.
std::string report_pattern(const std::string& text, const std::string& where) {
  return literal("\r\n") + report_line(text, where) + literal("\r\n");
}

// A 25-row screen whose text area ends with the given rows; the rows above
// them and the last row blank.
std::vector<std::string> bottom_of_text_area(const std::vector<std::string_view>& rows) {
  // Rows count from 0 here. Nine given rows fill 15 to 23 and leave row 24 blank; at most 24 rows
  // can be given, or the subtraction would wrap.
  std::vector<std::string> screen(25);
  std::size_t row = 24 - rows.size();
  for (const auto text : rows) {
    screen[row++] = std::string(text);
  }
  return screen;
}

// The operations called after the last call of op.
std::vector<std::string> ops_after_last(const MemoryPlatform& platform, const std::string& op) {
  const auto& calls = platform.calls();
  std::vector<std::string> out;
  // The walk goes backwards and inserts at the front, so the result is in the order of the calls.
  // If op was never called, the result holds every call.
  for (auto it = calls.rbegin(); it != calls.rend() && it->op != op; ++it) {
    out.insert(out.begin(), it->op);
  }
  return out;
}

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() { platform.set_current_directory('C', "WORK"); }

  // The string space can be made small to force a failure at a chosen step.
  int run(const std::string& command_line, std::size_t string_space = StringSpace::host_capacity) {
    platform.set_command_line(command_line);
    Driver driver(platform, string_space);
    const int status = driver.run();
    EXPECT_EQ(platform.exit_status(), status);
    EXPECT_EQ(platform.open_handles(), 0U) << "a handle is left open after the end of run";
    return status;
  }

  // Both ways of opening count, so 0 means that the path was not touched by either.
  [[nodiscard]] std::size_t opens_of(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& call : platform.calls()) {
      n +=
          static_cast<std::size_t>((call.op == "open" || call.op == "create") && call.path == path);
    }
    return n;
  }

  MemoryPlatform platform;
};

// A tail of blanks counts as empty. Each command line gets its own platform, because printed bytes
// add up over the runs of one.
TEST_F(DriverTest, EmptyCommandTailGetsTheUsageText) {
  for (const char* command_line : {"", "    "}) {
    MemoryPlatform fresh;
    fresh.set_command_line(command_line);
    EXPECT_EQ(Driver(fresh).run(), exit_status::usage);
    EXPECT_EQ(fresh.stdout_bytes(), banner + usage) << '"' << command_line << '"';
  }
}

// The name is typed in small letters and the output is looked up in capitals. The input must be
// unchanged afterwards.
TEST_F(DriverTest, TypicalRunTranslatesTheFile) {
  platform.add_file("C:\\WORK\\BULLETIN.TXT", "@X0FHello@X07\r\nWorld\r\n");
  EXPECT_EQ(run("bulletin.txt"), exit_status::success);
  EXPECT_EQ(platform.stdout_bytes(), banner + success);
  EXPECT_EQ(platform.file("C:\\WORK\\BULLETIN.NEW"), "Hello\r\nWorld\r\n");
  EXPECT_EQ(platform.file("C:\\WORK\\BULLETIN.TXT"), "@X0FHello@X07\r\nWorld\r\n");
}

// BULLETIN.TXT takes 12 bytes and its base name BULLETIN 8 more, 20 in all and one over the 19
// given here. The command tail is stored and the split then fails, by which time the trap is set
// and the catch-all answers.
TEST_F(DriverTest, FailureWhileSplittingPrintsTheCatchAllAndNeverTranslates) {
  platform.add_file("C:\\WORK\\BULLETIN.TXT", "x\r\n");
  // Room for the 12-byte command tail but not for its base name as well.
  EXPECT_EQ(run("BULLETIN.TXT", 19), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), banner + catch_all);
  EXPECT_TRUE(platform.calls_of("open").empty());
  EXPECT_FALSE(platform.file("C:\\WORK\\BULLETIN.NEW"));
}

// Five bytes cannot hold even the command tail, so this failure comes earlier than the one above
// and gets the untrapped report in place of the catch-all.
TEST_F(DriverTest, FailureBeforeTheTrapIsArmedIsReportedWithoutALineNumber) {
  EXPECT_EQ(run("BULLETIN.TXT", 5), exit_status::refused);
  EXPECT_TRUE(std::regex_match(
      platform.stdout_bytes(),
      std::regex(literal(banner) + report_pattern("Out of string space", "No line number in "))))
      << platform.stdout_bytes();

  // One raising site always reports the same address.
  MemoryPlatform again;
  // This tail is of another length but also over five bytes, so it fails at the same site.
  again.set_command_line("OTHER.TXT");
  Driver(again, 5).run();
  EXPECT_EQ(again.stdout_bytes(), platform.stdout_bytes());
}

TEST_F(DriverTest, ExistingOutputIsRefusedAndTheInputNeverOpened) {
  platform.add_file("C:\\WORK\\BULLETIN.TXT", "new\r\n");
  platform.add_file("C:\\WORK\\BULLETIN.NEW", "old");
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), banner + overwrite);
  EXPECT_EQ(opens_of("C:\\WORK\\BULLETIN.TXT"), 0U);
  EXPECT_EQ(platform.file("C:\\WORK\\BULLETIN.NEW"), "old");
}

// The first open is the guard's look for an existing output. A failure there other than "not
// found" must not end the run; no BULLETIN.NEW exists, so the translation can create it.
TEST_F(DriverTest, AnyFailureOfTheGuardLeadsIntoTheTranslation) {
  platform.add_file("C:\\WORK\\BULLETIN.TXT", "@X01a\r\n");
  platform.fail_op("open", 1, Outcome::sharing_violation);
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::success);
  EXPECT_EQ(platform.stdout_bytes(), banner + success);
  EXPECT_EQ(platform.file("C:\\WORK\\BULLETIN.NEW"), "a\r\n");
}

// The guard lets this case through as well, but here the output does exist. What protects it is
// the pass, which creates its output as a new file only; that step fails and leads to the
// catch-all.
TEST_F(DriverTest, AnOutputThatTheGuardCouldNotReadIsNeverTakenOver) {
  platform.add_file("C:\\WORK\\BULLETIN.TXT", "new\r\n");
  platform.add_file("C:\\WORK\\BULLETIN.NEW", "precious");
  platform.fail_op("open", 1, Outcome::access_denied);  // the guard's test open
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), banner + catch_all);
  EXPECT_EQ(platform.file("C:\\WORK\\BULLETIN.NEW"), "precious");
}

TEST_F(DriverTest, FailureInTheTranslationPrintsTheCatchAllOnce) {
  // A missing input: nothing is created.
  EXPECT_EQ(run("MISSING.TXT"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), banner + catch_all);
  EXPECT_FALSE(platform.file("C:\\WORK\\MISSING.NEW"));
}

// The third line has 40,000 characters and cannot be read. The two lines before it stay in the
// output, and that output then makes the guard refuse the next run.
TEST_F(DriverTest, FailureHalfwayKeepsTheLinesWrittenAndASecondRunIsRefused) {
  platform.add_file("C:\\WORK\\BULLETIN.TXT", "one\r\ntwo\r\n" + std::string(40000, 'x') + "\r\n");
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), banner + catch_all);
  EXPECT_EQ(platform.file("C:\\WORK\\BULLETIN.NEW"), "one\r\ntwo\r\n");

  // A second platform starts in the state the first run left, with a readable input this time, so
  // only the existing output can be the reason for the refusal.
  MemoryPlatform second;
  second.set_current_directory('C', "WORK");
  second.add_file("C:\\WORK\\BULLETIN.TXT", "x\r\n");
  second.add_file("C:\\WORK\\BULLETIN.NEW", "one\r\ntwo\r\n");
  second.set_command_line("BULLETIN.TXT");
  EXPECT_EQ(Driver(second).run(), exit_status::refused);
  EXPECT_EQ(second.stdout_bytes(), banner + overwrite);
}

// After the catch-all, the end of run cannot write out the buffered lines.
class EndOfRunFailure : public DriverTest {
 protected:
  void SetUp() override {
    platform.add_file("C:\\WORK\\BULLETIN.TXT", "one\r\n" + std::string(40000, 'x') + "\r\n");
    // The disk takes two more bytes. The line "one" is still in the buffer when the long line
    // fails, so the full disk shows only when the end of run writes the buffer out, after the
    // catch-all was printed.
    platform.fill_disk_after(2);
  }
  // Within the tests of this fixture the member hides the namespace of the same name.
  const std::string expected = literal(banner + catch_all) + report_pattern("Disk full", "2 of ");
};

TEST_F(EndOfRunFailure, IsReportedWithoutTheKeyWaitWhenRedirected) {
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::refused);
  EXPECT_TRUE(std::regex_match(platform.stdout_bytes(), std::regex(expected)))
      << platform.stdout_bytes();
  // Of the five bytes of "one" and its line end, the two that fitted are on the disk.
  EXPECT_EQ(platform.file("C:\\WORK\\BULLETIN.NEW"), "on");
  EXPECT_EQ(platform.keys_waited(), 0);
}

TEST_F(EndOfRunFailure, ShowsTheKeyWaitOnlyWhenBothStreamsAreTheConsole) {
  // A console of two rows has no room for a text area: it gets the stream
  // form, with no prompt, as a redirected standard output does.
  const struct {
    bool in;
    bool out;
    int rows;
  } halves[] = {{true, false, 25}, {false, true, 25}, {true, true, 2}};
  // Each half case needs a platform of its own, set up as SetUp does; the fixture's platform is
  // kept for the full console at the end.
  for (const auto& c : halves) {
    MemoryPlatform half;
    half.set_current_directory('C', "WORK");
    half.add_file("C:\\WORK\\BULLETIN.TXT", "one\r\n" + std::string(40000, 'x') + "\r\n");
    half.fill_disk_after(2);
    half.set_console(c.in, c.out);
    half.set_screen_size(ScreenSize{80, c.rows});
    half.set_command_line("BULLETIN.TXT");
    Driver(half).run();
    EXPECT_EQ(half.keys_waited(), 0) << c.rows << " rows";
    EXPECT_EQ(half.stdout_bytes().find(key_wait), std::string::npos) << "the prompt without a wait";
    // Only the two-row console is compared in full here; for the others the missing wait and
    // prompt are what counts.
    if (c.rows == 2) {
      EXPECT_TRUE(std::regex_match(half.stdout_bytes(), std::regex(expected)))
          << half.stdout_bytes();
    }
  }
  // At the console the report and the prompt are shown on the screen, each
  // after an empty row, and the cursor is left on the row after the prompt.
  platform.set_console(true, true);
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), "");
  std::vector<std::string> screen = platform.screen_text();
  ASSERT_EQ(screen.size(), 25U);
  EXPECT_TRUE(std::regex_match(screen[20], std::regex(report_line("Disk full", "2 of "))))
      << screen[20];
  // The report was matched by its form, as its address is not known here. With a fixed text in its
  // place the whole screen can be compared at once.
  screen[20] = "(report)";
  EXPECT_EQ(screen, bottom_of_text_area({text::banner, text::notice, "", text::catch_all, "",
                                         "(report)", "", text::key_wait, ""}));
  // The cursor counts from 1, so its row 24 is index 23 above, the last row of the text area.
  EXPECT_EQ(platform.screen_cursor().row, 24);
  EXPECT_EQ(platform.screen_cursor().column, 1);
  EXPECT_EQ(platform.keys_waited(), 1);
  // Keys typed before the prompt are thrown away, so an old key press cannot end the wait at once.
  EXPECT_EQ(platform.typed_ahead_discards(), 1);
  // The prompt stands on the screen while the key is awaited; the screen is
  // restored after it.
  EXPECT_EQ(
      ops_after_last(platform, "show_glyphs"),
      (std::vector<std::string>{"discard_typed_ahead", "wait_for_key", "move_cursor", "new_line",
                                "end_screen", "set_break_checking", "end_process"}));
  EXPECT_EQ(platform.calls_of("show_glyphs").back().path, text::key_wait);
}

// The key wait belongs to the untrapped report. A catch-all alone ends the run without one, even
// with both streams at the console.
TEST_F(DriverTest, NoKeyWaitAfterTheCatchAllOrARefusalEvenAtTheConsole) {
  platform.set_console(true, true);
  EXPECT_EQ(run("MISSING.TXT"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), "");
  EXPECT_EQ(platform.screen_text(),
            bottom_of_text_area({text::banner, text::notice, "", text::catch_all, ""}));
  EXPECT_EQ(platform.keys_waited(), 0);
  EXPECT_FALSE(platform.screen_started());
}

TEST_F(DriverTest, CloseFailureAfterTheOverwriteMessageIsReportedInPhaseOne) {
  platform.add_file("C:\\WORK\\BULLETIN.NEW", "old");
  platform.fail_op("close", 1, Outcome::general_failure);
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::refused);
  EXPECT_TRUE(std::regex_match(
      platform.stdout_bytes(),
      std::regex(literal(banner + overwrite) + report_pattern("Device I/O error", "1 of "))))
      << platform.stdout_bytes();
}

// Version 1.25 ends without printing anything, while 2.0 gets the message. That message arrives as
// plain bytes on standard output although a console is set.
TEST_F(DriverTest, StartUpChecksTheDosVersion) {
  platform.set_console(true, true);
  platform.set_dos_version(DosVersion{1, 25});
  EXPECT_EQ(run("X"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), "");

  MemoryPlatform dos2;
  dos2.set_console(true, true);
  dos2.set_dos_version(DosVersion{2, 0});
  dos2.set_command_line("X");
  EXPECT_EQ(Driver(dos2).run(), exit_status::refused);
  EXPECT_EQ(dos2.stdout_bytes(), "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(dos2.keys_waited(), 0);
}

// Version 2.10 is just high enough to pass the check at start-up. The run then fails before any
// open reaches the platform, although the input is there.
TEST_F(DriverTest, DosBeforeThreeRunsButCanOpenNothing) {
  platform.set_dos_version(DosVersion{2, 10});
  platform.add_file("C:\\WORK\\BULLETIN.TXT", "x\r\n");
  EXPECT_EQ(run("BULLETIN.TXT"), exit_status::refused);
  EXPECT_EQ(platform.stdout_bytes(), banner + catch_all);
  EXPECT_TRUE(platform.calls_of("open").empty());
}

// The recorded size carries the switch, 0 for off and 1 for on. The setting was on before the run,
// so the second call must put it back, and ending the process must be the last call of all.
TEST_F(DriverTest, BreakCheckingIsSwitchedOffForTheRunAndRestored) {
  platform.set_break_setting(true);
  platform.add_file("C:\\WORK\\A", "");
  run("A");
  const auto calls = platform.calls_of("set_break_checking");
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].size, 0U);
  EXPECT_EQ(calls[1].size, 1U);
  EXPECT_TRUE(platform.break_setting());
  EXPECT_EQ(platform.calls().back().op, "end_process");
}

}  // namespace
}  // namespace morvalin
