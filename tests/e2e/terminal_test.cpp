// The built program at a real terminal: run from a shell in a tmux pane of a
// private tmux server, and read back from the pane's screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/console_bytes.h"
#include "testkit/terminal_settings.h"

namespace morvalin::e2e {
namespace {

using testkit::same_settings;

using Rows = std::vector<std::string>;

using testkit::ChildResult;
using testkit::run_command;

bool tmux_present() {
  return run_command({"tmux", "-V"}).status == 0;
}

// Text quoted for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// A tmux server of its own, on a socket in the scratch directory, with one
// pane; the server goes with the object.
class Pane {
 public:
  Pane(const ScratchDir& dir, int columns, int rows)
      : socket_(dir.path() + "/tmux.sock"), rows_(rows) {
    size_ = {std::to_string(columns), std::to_string(rows)};
  }
  ~Pane() {
    if (started_) {
      tmux({"kill-server"});
    }
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  // Starts the pane on a shell script in `cwd`, with nothing of the test's
  // environment but PATH, and the given locale.
  bool start(const std::string& cwd, const std::string& script, const std::string& lang) {
    std::ofstream(cwd + "/run.sh") << script;
    std::string command = "env -i PATH=/usr/bin:/bin TERM=screen HOME=" + quoted(cwd) + " PS1='$ '";
    if (!lang.empty()) {
      command += " LANG=" + lang;
    }
    command += " sh run.sh";
    started_ = true;
    return tmux({"new-session", "-d", "-x", size_[0], "-y", size_[1], "-c", cwd, command}).status ==
           0;
  }

  // The pane's rows, trailing blanks cut.
  Rows screen() {
    std::string text = tmux({"capture-pane", "-p"}).output;
    Rows rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      rows.push_back(line);
    }
    rows.resize(static_cast<std::size_t>(rows_));
    return rows;
  }

  // Polls the screen until `done` holds for it; false after ten seconds.
  bool wait_for(const std::function<bool(const Rows&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
      if (done(screen())) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The pane's rows with the colours and attributes of their cells, as
  // control sequences.
  Rows screen_with_colours() {
    std::string text = tmux({"capture-pane", "-p", "-e"}).output;
    Rows rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      rows.push_back(line);
    }
    return rows;
  }

  // Every byte that reaches the pane from now on also goes to the file.
  bool record_to(const std::string& file) {
    return tmux({"pipe-pane", "-o", "cat > " + quoted(file)}).status == 0;
  }

  void send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }

  // Gives the window, and so the pane, a new size, as a user resizing the
  // terminal's window does.
  bool resize(int columns, int rows) {
    rows_ = rows;
    return tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)})
               .status == 0;
  }

  // The pane's scrolling region: its top and bottom rows, from 0.
  std::string scroll_region() {
    return tmux({"display-message", "-p", "#{scroll_region_upper} #{scroll_region_lower}"}).output;
  }

  // The pane's terminal is set to take single keys without echo, as it is
  // while the program waits for a key.
  bool takes_single_keys() {
    const int fd = open_tty();
    if (fd < 0) {
      return false;
    }
    termios settings{};
    const bool got = tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return got && (settings.c_lflag & (ICANON | ECHO)) == 0;
  }

  // The bytes of whole lines typed that wait in the pane's terminal for a
  // reader; -1 when it cannot be asked.
  int input_waiting() {
    std::string tty = tmux({"display-message", "-p", "#{pane_tty}"}).output;
    if (!tty.empty() && tty.back() == '\n') {
      tty.pop_back();
    }
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      return -1;
    }
    int waiting = 0;
    const bool got = ::ioctl(fd, FIONREAD, &waiting) == 0;
    ::close(fd);
    return got ? waiting : -1;
  }

  // The count of rows the pane's terminal gives the programs in it (tmux may
  // pass a resize on to it a moment later).
  int terminal_rows() {
    const int fd = open_tty();
    if (fd < 0) {
      return 0;
    }
    winsize size{};
    const bool got = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
    ::close(fd);
    return got ? size.ws_row : 0;
  }

  // The pane's terminal's settings; false when they cannot be read.
  bool settings(termios* now) {
    const int fd = open_tty();
    if (fd < 0) {
      return false;
    }
    const bool got = tcgetattr(fd, now) == 0;
    ::close(fd);
    return got;
  }

  // The pane's terminal modes that a stray control sequence could change.
  std::string modes() {
    return tmux({"display-message", "-p",
                 "region #{scroll_region_upper}-#{scroll_region_lower} cursor #{cursor_flag} "
                 "insert #{insert_flag} origin #{origin_flag} wrap #{wrap_flag} alternate "
                 "#{alternate_on} keypad #{keypad_flag} #{keypad_cursor_flag}"})
        .output;
  }

 private:
  int open_tty() {
    std::string tty = tmux({"display-message", "-p", "#{pane_tty}"}).output;
    if (!tty.empty() && tty.back() == '\n') {
      tty.pop_back();
    }
    return ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  }

  ChildResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-S", socket_, "-f", "/dev/null"});
    return run_command(args);
  }

  std::string socket_;
  int rows_;
  std::vector<std::string> size_;
  bool started_ = false;
};

// The state of a terminal that nothing has switched into another mode; the
// scrolling region is the whole pane of 25 rows.
constexpr std::string_view plain_modes =
    "region 0-24 cursor 1 insert 0 origin 0 wrap 1 alternate 0 keypad 0 0\n";

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Waits for the file a script writes when the program is done.
std::optional<std::string> wait_for_file(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto bytes = read_file(path); bytes && !bytes->empty()) {
      return bytes;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The command that starts the built program, quoted for the shell.
std::string program() {
  std::string command;
  for (const std::string& word : program_command(program_path())) {
    if (!command.empty()) {
      command += ' ';
    }
    command += quoted(word);
  }
  return command;
}

// Puts the built program in `dir` under the name `name`: a link to it, or,
// when it runs under an emulator, a script that starts it so.
void place_program(const ScratchDir& dir, const std::string& name) {
  if (emulator_path().empty()) {
    std::filesystem::create_symlink(program_path(), dir.path() + "/" + name);
  } else {
    dir.write(name, "#!/bin/sh\nexec " + program() + " \"$@\"\n", 0755);
  }
}

// A script for the pane's shell: a cleared screen, the lines `before`, the
// command (its exit status goes to the file "status"), then an interactive
// shell.
std::string shell_script(const std::string& before, const std::string& command) {
  return "printf '\\033[H\\033[2J'\n" + before + command +
         "\necho $? > status\n"
         "exec sh -i\n";
}

const std::string& banner = expected::line::banner;
const std::string& notice = expected::line::notice;
const std::string& success = expected::line::success;

// A screen of 25 rows: the given rows from the top, the rest blank.
Rows from_top(Rows rows) {
  rows.resize(25);
  return rows;
}

// The numbers first..last, one a row, as seq prints them.
Rows numbers(int first, int last) {
  Rows rows;
  for (int n = first; n <= last; ++n) {
    rows.push_back(std::to_string(n));
  }
  return rows;
}

Rows joined(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Terminal, RunStartedOnTheLastRowKeepsItAndLeavesTheShellBelowTheLastMessage) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  // 30 numbers fill the screen and leave the cursor on its last row, which
  // then gets a text of its own; the cursor goes back to its first column.
  const struct {
    int columns;
    Rows after_run;
  } cases[] = {
      {80, joined(numbers(12, 30), {banner, notice, "", success, "$", "LAST"})},
      {40, joined(numbers(14, 30), {banner.substr(0, 40), banner.substr(40), notice.substr(0, 39),
                                    notice.substr(40), "", success, "$", "LAST"})},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("BULLETIN.TXT", "@X0Fhello\r\nworld\r\n");
    Pane pane(dir, c.columns, 25);
    ASSERT_TRUE(pane.start(
        dir.path(), shell_script("seq 1 30\nprintf 'LAST\\r'\n", program() + " BULLETIN.TXT"),
        "C.UTF-8"));
    ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n") << c.columns;
    EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[23] == "$"; }))
        << "no prompt on row 24 at " << c.columns << " columns";
    EXPECT_EQ(pane.screen(), c.after_run) << c.columns;
    EXPECT_EQ(pane.modes(), plain_modes) << c.columns;
    EXPECT_EQ(read_file(dir.path() + "/BULLETIN.NEW"), "hello\r\nworld\r\n");

    // Output after the run scrolls the whole screen: the last row moves up.
    pane.send_keys({"echo; echo; echo AFTER", "Enter"});
    const Rows tail = {success, "$ echo; echo; echo AFTER", "LAST", "", "AFTER", "$"};
    EXPECT_TRUE(pane.wait_for([&](const Rows& rows) {
      return Rows(rows.end() - 6, rows.end()) == tail;
    })) << c.columns
        << " columns:\n"
        << ::testing::PrintToString(pane.screen());
  }
}

TEST(Terminal, KeyWaitAfterAnUntrappedFailureTakesOneKey) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  // The lines before the over-long one stay buffered; with a file-size limit
  // of 0 the end of run cannot write them out.
  dir.write("LONG.TXT", "one\r\ntwo\r\nthree\r\n" + std::string(40000, 'x') + "\r\nfour\r\n");
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(
      dir.path(), shell_script("", "(ulimit -f 0; exec " + program() + " LONG.TXT)"), "C.UTF-8"));
  const std::string& prompt = expected::line::key_wait;
  ASSERT_TRUE(pane.wait_for([&](const Rows& rows) { return rows[7] == prompt; }))
      << ::testing::PrintToString(pane.screen());
  Rows shown = pane.screen();
  const std::regex report(
      "Disk full in line 2 of module MORVALIN at address [0-9A-F]{4}:[0-9A-F]{4}");
  EXPECT_TRUE(std::regex_match(shown[5], report)) << shown[5];
  shown[5] = "(report)";
  EXPECT_EQ(shown,
            from_top({banner, notice, "", expected::line::catch_all, "", "(report)", "", prompt}));
  // The program waits for the key; it is sent once the terminal is set for it,
  // since a key typed earlier would be discarded as typed ahead.
  ASSERT_TRUE(pane.wait_for([&](const Rows&) { return pane.takes_single_keys(); }));
  EXPECT_EQ(read_file(dir.path() + "/status"), std::nullopt);
  pane.send_keys({"q"});
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "1\n");
  // The shell's prompt follows on the next row; the key was taken by the
  // program, not left for the shell.
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[8] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_EQ(pane.modes(), plain_modes);
  EXPECT_EQ(read_file(dir.path() + "/LONG.NEW"), "");
}

TEST(Terminal, EscapeInTheCommandTailShowsAsItsGlyphAndChangesNothing) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  // The escape sequences would clear the screen and switch to the line-drawing
  // character set, were they sent to the terminal.
  const struct {
    std::string lang;
    std::string glyph;
  } cases[] = {{"C.UTF-8", "\xe2\x86\x90"}, {"", "<"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    Pane pane(dir, 80, 25);
    ASSERT_TRUE(pane.start(
        dir.path(),
        shell_script("echo before\n", program() + " \"$(printf 'kybd:\\033[2J\\033(0')\""),
        c.lang));
    ASSERT_EQ(wait_for_file(dir.path() + "/status"), "1\n") << c.lang;
    pane.send_keys({"echo qx", "Enter"});
    EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[7] == "qx"; }))
        << ::testing::PrintToString(pane.screen());
    const std::string name = "KYBD:" + c.glyph + "[2J" + c.glyph + "(0";
    EXPECT_EQ(pane.screen(), from_top({"before", banner, notice, "",
                                       expected::line::overwrite_start + name +
                                           expected::line::overwrite_after_base,
                                       expected::line::overwrite_end, "$ echo qx", "qx", "$"}))
        << "locale " << c.lang;
    EXPECT_EQ(pane.modes(), plain_modes) << c.lang;
  }
}

// A command that runs the program with the arguments (shell words), with its
// process number in the file "pid"; the terminal's settings go to the files
// "before" and "after". The shell itself catches the interrupt key, so that
// the program meets it with the default action.
std::string signalled_command(const std::string& setup, const std::string& args) {
  return "trap : INT\nstty -g > before\nsh -c 'echo $$ > pid; " + setup + "exec \"$0\" \"$@\"' " +
         program() + " " + args + "\ns=$?\nstty -g > after\n(exit $s)";
}

// The program's process, once it has written its number.
pid_t program_pid(const ScratchDir& dir) {
  const auto pid = wait_for_file(dir.path() + "/pid");
  return pid ? static_cast<pid_t>(std::stol(*pid)) : -1;
}

// A FIFO as the input, kept open for writing by the test.
int input_fifo(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir.path() + "/" + name;
  if (::mkfifo(path.c_str(), 0644) != 0) {
    return -1;
  }
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

bool feed(int fifo, std::string_view bytes) {
  return ::write(fifo, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// IN.TXT as a FIFO holding its first line, "@X0Fhello": the run waits for
// the rest, which the test feeds before it closes the FIFO. -1 when the FIFO
// cannot be made or does not take the line.
int held_input(const ScratchDir& dir) {
  const int fifo = input_fifo(dir, "IN.TXT");
  if (fifo >= 0 && !feed(fifo, "@X0Fhello\r\n")) {
    ::close(fifo);
    return -1;
  }
  return fifo;
}

// Whether the row that shows exactly `text` is in the terminal's default
// colours. The pane's capture marks only changes of colour, so the last
// change before that row decides.
bool shown_in_default_colours(Pane& pane, const std::string& text) {
  std::string before;
  for (const std::string& row : pane.screen_with_colours()) {
    if (row == text) {
      const auto last_of = [&](std::initializer_list<const char*> sequences) {
        std::size_t last = 0;  // one past the place, 0 for none
        for (const char* sequence : sequences) {
          if (const std::size_t at = before.rfind(sequence); at != std::string::npos) {
            last = std::max(last, at + 1);
          }
        }
        return last;
      };
      return last_of({"\x1b[39m", "\x1b[49m", "\x1b[0m", "\x1b[m"}) >=
             last_of({"\x1b[37m", "\x1b[40m"});
    }
    before += row + "\n";
  }
  return false;
}

// After SIGTERM has ended the program: its status, the terminal's settings as
// they were, the shell's prompt on row `prompt_row` (from 0), plain modes,
// and text typed afterwards in the terminal's own colours.
void expect_terminal_put_back(Pane& pane, const ScratchDir& dir, std::size_t prompt_row) {
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "143\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_TRUE(pane.wait_for([&](const Rows& rows) { return rows[prompt_row] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_EQ(pane.modes(), plain_modes);
  pane.send_keys({"echo AFTER", "Enter"});
  ASSERT_TRUE(pane.wait_for([&](const Rows& rows) { return rows[prompt_row + 1] == "AFTER"; }));
  EXPECT_TRUE(shown_in_default_colours(pane, "AFTER"))
      << ::testing::PrintToString(pane.screen_with_colours());
}

TEST(Terminal, TerminationDuringARunPutsTheTerminalBack) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(dir.path(), shell_script("", signalled_command("", "IN.TXT")), "C.UTF-8"));
  const pid_t pid = program_pid(dir);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[1] == notice; }));
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(wait_for_file(dir.path() + "/status").has_value());
  ::close(fifo);
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[3] == "$"; }));
  EXPECT_EQ(pane.screen(), from_top({banner, notice, "", "$"}));
  expect_terminal_put_back(pane, dir, 3);
}

TEST(Terminal, TerminationDuringTheKeyWaitPutsTheTerminalBack) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  dir.write("LONG.TXT", "one\r\n" + std::string(40000, 'x') + "\r\n");
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(
      dir.path(), shell_script("", signalled_command("ulimit -f 0; ", "LONG.TXT")), "C.UTF-8"));
  const pid_t pid = program_pid(dir);
  ASSERT_GT(pid, 0);
  const std::string& prompt = expected::line::key_wait;
  ASSERT_TRUE(pane.wait_for([&](const Rows& rows) { return rows[7] == prompt; }))
      << ::testing::PrintToString(pane.screen());
  ASSERT_TRUE(pane.wait_for([&](const Rows&) { return pane.takes_single_keys(); }));
  ::kill(pid, SIGTERM);
  // The shell's prompt follows on the row after the key-wait prompt.
  expect_terminal_put_back(pane, dir, 8);
}

TEST(Terminal, InterruptKeyDuringARunIsNotActedOn) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(dir.path(), shell_script("", signalled_command("", "IN.TXT")), "C.UTF-8"));
  ASSERT_GT(program_pid(dir), 0);
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[1] == notice; }));
  pane.send_keys({"C-c"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(feed(fifo, "world@X07\r\n"));
  ::close(fifo);
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[4] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_EQ(pane.screen(), from_top({banner, notice, "", success, "$"}));
}

// Keys typed during a run show nowhere on the screen, and the shell after
// the run reads them as typed: here a command it runs.
TEST(Terminal, KeysTypedDuringARunAreNotShownAndReachTheShell) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(dir.path(), shell_script("", signalled_command("", "IN.TXT")), "C.UTF-8"));
  ASSERT_GT(program_pid(dir), 0);
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[1] == notice; }));
  // Later writes could hide an echo on the screen; the bytes would not.
  ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
  const std::string typed = "echo TYPED";
  pane.send_keys({typed, "Enter"});
  ASSERT_TRUE(pane.wait_for(
      [&](const Rows&) { return pane.input_waiting() >= static_cast<int>(typed.size() + 1); }));
  ::close(fifo);
  EXPECT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_EQ(read_file(dir.path() + "/after"), read_file(dir.path() + "/before"));
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[5] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_EQ(pane.screen(), from_top({banner, notice, "", success, "$ TYPED", "$"}));
  EXPECT_EQ(read_file(dir.path() + "/shown").value_or(typed).find(typed), std::string::npos);
}

// A resize during a run: the last message is drawn in the new text area,
// and the whole screen of the new size scrolls afterwards.
TEST(Terminal, ResizeDuringARunLeavesTheWholeNewScreenScrolling) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(dir.path(), shell_script("", program() + " IN.TXT"), "C.UTF-8"));
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[1] == notice; }));
  ASSERT_TRUE(pane.resize(120, 50));
  ASSERT_TRUE(pane.wait_for([&](const Rows&) { return pane.terminal_rows() == 50; }));
  ASSERT_TRUE(feed(fifo, "world\r\n"));
  ::close(fifo);
  ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[4] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  Rows after = {banner, notice, "", success, "$"};
  after.resize(50);
  EXPECT_EQ(pane.screen(), after);
  EXPECT_EQ(pane.scroll_region(), "0 49\n");
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
}

// Ctrl-Z in a shell with job control: while the job is stopped the shell has
// the whole screen in its own colours; after fg the program takes the screen
// up below the shell's lines.
TEST(Terminal, SuspendAndResumeGiveTheShellItsScreen) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  place_program(dir, "morvalin");
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(dir.path(), "printf '\\033[H\\033[2J'\nexec sh -i\n", "C.UTF-8"));
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[0] == "$"; }));
  pane.send_keys({"./morvalin IN.TXT", "Enter"});
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[2] == notice; }))
      << ::testing::PrintToString(pane.screen());
  pane.send_keys({"C-z"});
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[5] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_EQ(pane.modes(), plain_modes);
  pane.send_keys({"echo AFTER", "Enter"});
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[6] == "AFTER"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_TRUE(shown_in_default_colours(pane, "AFTER"))
      << ::testing::PrintToString(pane.screen_with_colours());
  pane.send_keys({"fg; echo $? > status", "Enter"});
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[8] == "./morvalin IN.TXT"; }))
      << ::testing::PrintToString(pane.screen());
  ASSERT_TRUE(feed(fifo, "world\r\n"));
  ::close(fifo);
  ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[10] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_EQ(pane.screen(),
            from_top({"$ ./morvalin IN.TXT", banner, notice, "",
                      "[1] + Stopped                    ./morvalin IN.TXT", "$ echo AFTER", "AFTER",
                      "$ fg; echo $? > status", "./morvalin IN.TXT", success, "$"}));
  EXPECT_EQ(pane.modes(), plain_modes);
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
}

// Ctrl-Z, then bg, in an interactive bash: the run, continued in the
// background, leaves the terminal to the shell. The settings the shell has
// at its prompt never change while the job runs and ends, and the job draws
// nothing under the shell's lines.
TEST(Terminal, RunContinuedInTheBackgroundLeavesTheTerminalToTheShell) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  if (run_command({"bash", "-c", "true"}).status != 0) {
    GTEST_SKIP() << "bash is not installed";
  }
  ScratchDir dir;
  const int fifo = held_input(dir);
  ASSERT_GE(fifo, 0) << "no input FIFO, or its first line was not taken";
  place_program(dir, "morvalin");
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(dir.path(), "printf '\\033[H\\033[2J'\nexec bash --norc --noprofile -i\n",
                         "C.UTF-8"));
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[0] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  pane.send_keys({"./morvalin IN.TXT", "Enter"});
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[2] == notice; }))
      << ::testing::PrintToString(pane.screen());
  pane.send_keys({"C-z"});
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[6] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  pane.send_keys({"bg", "Enter"});
  ASSERT_TRUE(pane.wait_for([](const Rows& rows) { return rows[8] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  const Rows at_prompt = pane.screen();
  termios shell{};
  ASSERT_TRUE(pane.settings(&shell));
  // The settings while the job waits in the background, reads the rest of
  // its input and ends.
  bool kept = true;
  const auto watch = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      termios now{};
      kept = pane.settings(&now) && same_settings(now, shell) && kept;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  watch(std::chrono::milliseconds(300));
  ASSERT_TRUE(feed(fifo, "world\r\n"));
  ::close(fifo);
  watch(std::chrono::milliseconds(1500));
  EXPECT_TRUE(kept) << "the settings changed under the shell";
  EXPECT_EQ(read_file(dir.path() + "/IN.NEW"), "hello\r\nworld\r\n");
  EXPECT_EQ(pane.screen(), at_prompt);
  EXPECT_EQ(pane.modes(), plain_modes);
  // The job ended as a run does.
  pane.send_keys({"wait %1; echo status $?", "Enter"});
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) {
    return std::find(rows.begin(), rows.end(), "status 0") != rows.end();
  })) << ::testing::PrintToString(pane.screen());
}

// The screen form as every terminal type that has what it needs takes it:
// the banner below the command line, the last row kept, rows cut at the
// width, the terminal put back.
TEST(Terminal, ScreenFormUnderEachTerminalType) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  const Rows at_40 =
      joined(numbers(14, 30), {banner.substr(0, 40), banner.substr(40), notice.substr(0, 39),
                               notice.substr(40), "", success, "$", "LAST"});
  const Rows at_80 = joined(numbers(12, 30), {banner, notice, "", success, "$", "LAST"});
  for (const char* type : {"vt100", "linux", "screen", "xterm-256color"}) {
    for (const int columns : {80, 40}) {
      SCOPED_TRACE(std::string(type) + " at " + std::to_string(columns) + " columns");
      ScratchDir dir;
      dir.write("BULLETIN.TXT", "@X0Fhello\r\nworld\r\n");
      Pane pane(dir, columns, 25);
      ASSERT_TRUE(pane.start(
          dir.path(),
          shell_script("export TERM=" + std::string(type) + "\nseq 1 30\nprintf 'LAST\\r'\n",
                       program() + " BULLETIN.TXT"),
          "C.UTF-8"));
      ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
      EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[23] == "$"; }))
          << ::testing::PrintToString(pane.screen());
      EXPECT_EQ(pane.screen(), columns == 80 ? at_80 : at_40);
      EXPECT_EQ(pane.modes(), plain_modes);
      EXPECT_EQ(read_file(dir.path() + "/BULLETIN.NEW"), "hello\r\nworld\r\n");
    }
  }
}

// A terminal the screen form cannot drive gets exactly the bytes a
// redirected standard output gets, and is not asked where its cursor is.
// The terminal's own output processing is switched off for the run, so that
// the pane receives the program's bytes as they are.
TEST(Terminal, TerminalsWithoutWhatTheScreenFormNeedsGetTheStreamForm) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  const std::string expected_bytes = expected::banner + expected::success;
  for (const char* setting : {"export TERM=dumb", "unset TERM", "export TERM=morvalin-unknown"}) {
    SCOPED_TRACE(setting);
    ScratchDir dir;
    dir.write("BULLETIN.TXT", "@X0Fhello\r\n");
    Pane pane(dir, 80, 25);
    // Nothing reaches the pane between the start of the recording and the
    // program's first byte.
    const std::string script =
        std::string(setting) + "\nstty -opost\nwhile [ ! -e go ]; do sleep 0.02; done\n" +
        program() + " BULLETIN.TXT\necho $? > status\nstty opost\nexec sh -i\n";
    ASSERT_TRUE(pane.start(dir.path(), script, "C.UTF-8"));
    ASSERT_TRUE(pane.record_to(dir.path() + "/shown"));
    dir.write("go", "");
    ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
    EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[4] == "$"; }))
        << ::testing::PrintToString(pane.screen());
    // What follows the program's bytes is the shell's prompt.
    const std::string shown = read_file(dir.path() + "/shown").value_or("");
    EXPECT_EQ(shown.substr(0, expected_bytes.size()), expected_bytes);
    EXPECT_EQ(shown.substr(std::min(shown.size(), expected_bytes.size())), "$ ");
    EXPECT_EQ(pane.modes(), plain_modes);
  }
}

TEST(Terminal, NoColourWhenNoColorIsSet) {
  if (!tmux_present()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  ScratchDir dir;
  dir.write("BULLETIN.TXT", "@X0Fhello\r\n");
  Pane pane(dir, 80, 25);
  ASSERT_TRUE(pane.start(
      dir.path(), shell_script("export NO_COLOR=1\n", program() + " BULLETIN.TXT"), "C.UTF-8"));
  ASSERT_EQ(wait_for_file(dir.path() + "/status"), "0\n");
  EXPECT_TRUE(pane.wait_for([](const Rows& rows) { return rows[4] == "$"; }))
      << ::testing::PrintToString(pane.screen());
  EXPECT_EQ(pane.screen(), from_top({banner, notice, "", success, "$"}));
  // The capture marks every cell whose colours are not the terminal's own.
  for (const std::string& row : pane.screen_with_colours()) {
    EXPECT_EQ(row.find('\x1b'), std::string::npos) << ::testing::PrintToString(row);
  }
  EXPECT_EQ(pane.modes(), plain_modes);
}

}  // namespace
}  // namespace morvalin::e2e
