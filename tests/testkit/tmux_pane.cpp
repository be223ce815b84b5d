/*
 * Runs a shell script in a pane of a tmux server of its own and lets a test type at it and look at
 * its screen. Most requests run tmux as a child process on a socket in the test's folder, while
 * the terminal's settings, size and waiting input are read from the pane's tty directly. The
 * script runs at its own pace, so tests poll the screen with wait_for(). start() has to come
 * before the rest.
 */
#include "testkit/tmux_pane.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace morvalin::testkit {

namespace {

// How long a wait for the screen polls, and how often.
constexpr auto screen_wait = std::chrono::seconds(10);
constexpr auto screen_poll = std::chrono::milliseconds(20);

Rows lines_of(const std::string& text) {
  Rows rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    rows.push_back(line);
  }
  return rows;
}

}  // namespace

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: it's becomes 'it'\''s'.
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

TmuxPane::TmuxPane(const std::string& folder, int columns, int rows)
    : folder_(folder), socket_(folder + "/tmux.sock"), columns_(columns), rows_(rows) {}

TmuxPane::~TmuxPane() {
  if (started_) {
    tmux({"kill-server"});
  }
}

bool TmuxPane::start(const std::string& script, const std::string& lang) {
  std::ofstream(folder_ + "/run.sh") << script;
  // env -i empties the environment, so the script sees the variables named here and not those of
  // the test's caller.
  std::string command =
      "env -i PATH=/usr/bin:/bin TERM=screen HOME=" + shell_quoted(folder_) + " PS1='$ '";
  if (!lang.empty()) {
    command += " LANG=" + lang;
  }
  command += " sh run.sh";
  // Set before the outcome is known, so that the destructor also ends a server left by a failed
  // start.
  started_ = true;
  return tmux({"new-session", "-d", "-x", std::to_string(columns_), "-y", std::to_string(rows_),
               "-c", folder_, command})
             .status == 0;
}

Rows TmuxPane::screen() {
  Rows rows = lines_of(tmux({"capture-pane", "-p"}).output);
  // Gives exactly rows_ rows whatever was captured, so a failed capture looks like a blank screen.
  rows.resize(static_cast<std::size_t>(rows_));
  return rows;
}

bool TmuxPane::wait_for(const std::function<bool(const Rows&)>& done) {
  const auto give_up = std::chrono::steady_clock::now() + screen_wait;
  while (std::chrono::steady_clock::now() < give_up) {
    if (done(screen())) {
      return true;
    }
    std::this_thread::sleep_for(screen_poll);
  }
  return false;
}

::testing::AssertionResult TmuxPane::wait_for_row(std::size_t row, const std::string& text) {
  // The row must match in full. On failure the screen is captured anew for the message, so it may
  // show a later state than the last one compared.
  if (wait_for([&](const Rows& rows) { return row < rows.size() && rows[row] == text; })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "row " << row << " is not " << text << ":\n"
                                       << ::testing::PrintToString(screen());
}

Rows TmuxPane::screen_with_colours() {
  return lines_of(tmux({"capture-pane", "-p", "-e"}).output);
}

bool TmuxPane::record_to(const std::string& file) {
  return tmux({"pipe-pane", "-o", "cat > " + shell_quoted(file)}).status == 0;
}

void TmuxPane::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(args);
}

void TmuxPane::paste(const std::string& text) {
  // The -- keeps a text that begins with a dash from being taken as an option; -d below deletes
  // the buffer once it is pasted.
  tmux({"set-buffer", "--", text});
  tmux({"paste-buffer", "-d"});
}

bool TmuxPane::resize(int columns, int rows) {
  // Stored first, because screen() sizes its result by rows_.
  columns_ = columns;
  rows_ = rows;
  return tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)})
             .status == 0;
}

std::string TmuxPane::scroll_region() {
  return tmux({"display-message", "-p", "#{scroll_region_upper} #{scroll_region_lower}"}).output;
}

std::string TmuxPane::modes() {
  return tmux({"display-message", "-p",
               "region #{scroll_region_upper}-#{scroll_region_lower} cursor #{cursor_flag} "
               "insert #{insert_flag} origin #{origin_flag} wrap #{wrap_flag} alternate "
               "#{alternate_on} keypad #{keypad_flag} #{keypad_cursor_flag}"})
      .output;
}

bool TmuxPane::takes_single_keys() {
  termios now{};
  // Both flags must be off: a terminal that still echoes, or still reads by lines, does not count.
  return settings(&now) && (now.c_lflag & (ICANON | ECHO)) == 0;
}

int TmuxPane::input_waiting() {
  const int fd = open_tty();
  if (fd < 0) {
    return -1;
  }
  int waiting = 0;
  const bool got = ::ioctl(fd, FIONREAD, &waiting) == 0;
  ::close(fd);
  return got ? waiting : -1;
}

int TmuxPane::terminal_rows() {
  const int fd = open_tty();
  if (fd < 0) {
    return 0;
  }
  winsize size{};
  const bool got = ::ioctl(fd, TIOCGWINSZ, &size) == 0;
  ::close(fd);
  return got ? size.ws_row : 0;
}

bool TmuxPane::settings(termios* now) {
  const int fd = open_tty();
  if (fd < 0) {
    return false;
  }
  const bool got = tcgetattr(fd, now) == 0;
  ::close(fd);
  return got;
}

int TmuxPane::open_tty() {
  // The path is asked for on each call and comes with a line feed, which open would take as part
  // of the name. The caller closes the descriptor; -1 means the tty could not be opened.
  std::string tty = tmux({"display-message", "-p", "#{pane_tty}"}).output;
  if (!tty.empty() && tty.back() == '\n') {
    tty.pop_back();
  }
  return ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
}

ChildResult TmuxPane::tmux(std::vector<std::string> args) {
  // The server runs the pane's command with SHELL, or else with the user's
  // login shell, which for a system user is a program that refuses to run.
  args.insert(args.begin(),
              {"env", "SHELL=/bin/sh", "tmux", "-u", "-S", socket_, "-f", "/dev/null"});
  return run_command(args);
}

}  // namespace morvalin::testkit
