#include "testkit/xterm_window.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

namespace morvalin::testkit {

namespace {

// How long a wait for the server, the window or a print polls, and how often;
// how long xterm and the server are given to end when asked to.
constexpr auto start_wait = std::chrono::seconds(10);
constexpr auto print_wait = std::chrono::seconds(10);
constexpr auto poll_interval = std::chrono::milliseconds(10);
constexpr auto end_wait = std::chrono::seconds(2);

// The key xterm is told to print its screen on; nothing the tests type.
constexpr const char* print_key = "F12";

// The full path of a program on PATH; empty when it is not there.
std::string found_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// In a child: standard output and standard error go to the file.
void output_to(const std::string& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
}

std::string base64(std::string_view bytes) {
  static constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    unsigned group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0U);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      out += i <= count ? digits[(group >> (18 - 6 * i)) & 63U] : '=';
    }
  }
  return out;
}

// One printed row, its line end taken off: its text and its colours (see
// PrintedScreen). xterm puts each cell's graphic rendition before it, and a
// line-size control at the row's start.
std::pair<std::string, std::string> read_row(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  std::string text;
  std::string colours;
  std::string rendition = "0";
  std::string listed;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '\x1b' && line.substr(at + 1, 1) == "#") {
      at += 3;
      continue;
    }
    if (line[at] == '\x1b' && line.substr(at + 1, 1) == "[") {
      const std::size_t end = line.find('m', at);
      if (end == std::string_view::npos) {
        break;
      }
      rendition = std::string(line.substr(at + 2, end - at - 2));
      if (rendition.empty()) {
        rendition.assign(1, '0');
      }
      at = end + 1;
      continue;
    }
    const char cell = line[at++];
    text += cell;
    if (cell != ' ' && rendition != listed) {
      colours += (colours.empty() ? "" : " ") + rendition;
      listed = rendition;
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return {text, colours};
}

}  // namespace

std::string select_command(const std::string& text) {
  return "printf '\\033]52;p;" + base64(text) + "\\a'";
}

XtermWindow::XtermWindow(std::string folder, int columns, int rows)
    : folder_(std::move(folder)), columns_(columns), rows_(rows) {}

XtermWindow::~XtermWindow() {
  // xterm first: it hangs up its shell; then the server, which removes its
  // display's lock and socket on the way out.
  for (auto* child : {&xterm_, &server_}) {
    if (*child && !(*child)->ended()) {
      (*child)->send_signal(SIGTERM);
      const auto give_up = std::chrono::steady_clock::now() + end_wait;
      while (!(*child)->ended() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(poll_interval);
      }
    }
    child->reset();
  }
}

std::string XtermWindow::start_server() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return "";
  }
  const std::vector<std::string> argv = {
      "env", "-i", found_on_path("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0",
      "1024x768x24", "-nolisten", "tcp",
      // The server's own fonts, whatever font packages are installed.
      "-fp", "built-ins"};
  const std::string log = folder_ + "/xvfb.log";
  server_ = std::make_unique<RunningChild>([&](int output) {
    ::close(output);
    ::fcntl(fds[1], F_SETFD, 0);
    output_to(log);
    exec_program(argv);
  });
  ::close(fds[1]);
  // The server writes its display number once it takes connections.
  std::string number;
  const auto give_up = std::chrono::steady_clock::now() + start_wait;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd ready = {fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) {
      char bytes[16];
      const ssize_t got = ::read(fds[0], bytes, sizeof bytes);
      if (got <= 0) {
        break;
      }
      number.append(bytes, static_cast<std::size_t>(got));
    }
  }
  ::close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    return "";
  }
  number.pop_back();
  return ":" + number;
}

::testing::AssertionResult XtermWindow::start(const std::string& script) {
  display_ = start_server();
  if (display_.empty()) {
    return ::testing::AssertionFailure() << "Xvfb gave no display number; it said:\n"
                                         << file_bytes(folder_ + "/xvfb.log");
  }
  std::ofstream(folder_ + "/run.sh") << script;
  const std::string printed = shell_quoted(folder_ + "/printed");
  std::ofstream(folder_ + "/print-screen")
      << "lines() { if [ -e " << printed << " ]; then wc -l < " << printed
      << "; else echo 0; fi; }\n"
      << "want=$(($(lines) + " << rows_ << "))\n"
      << "printf '\\033[i'\n"
      << "while [ \"$(lines)\" -lt $want ]; do sleep 0.01; done\n";
  const std::vector<std::string> argv = {
      "env", "-i", "PATH=/usr/bin:/bin", "HOME=" + folder_, "LANG=C.UTF-8", "DISPLAY=" + display_,
      found_on_path("xterm"), "-geometry",
      std::to_string(columns_) + "x" + std::to_string(rows_) + "+0+0",
      // The server's own font, no scroll bar, the terminal type xterm.
      "-fn", "fixed", "+sb", "-tn", "xterm",
      // A print is the whole screen, whatever the scrolling region, with each
      // cell's colours, appended to "printed".
      "-xrm", "*printerCommand: cat >> " + printed, "-xrm", "*printerExtent: true", "-xrm",
      "*printAttributes: 2", "-xrm", "*printerAutoClose: true", "-xrm",
      std::string("*VT100.translations: #override <Key>") + print_key + ": print()",
      // The script may set the PRIMARY selection.
      "-xrm", "*disallowedWindowOps: 20,21,SetXprop",
      // BackSpace sends the terminal's erase character.
      "-xrm", "*ptyInitialErase: true", "-xrm", "*backarrowKeyIsErase: true",
      // The script's shell writes the window's number where the test finds it.
      "-e", "sh", "-c", "echo \"$WINDOWID\" > window.tmp && mv window.tmp window; exec sh run.sh"};
  const std::string log = folder_ + "/xterm.log";
  xterm_ = std::make_unique<RunningChild>([&](int output) {
    ::close(output);
    if (::chdir(folder_.c_str()) != 0) {
      ::_exit(126);
    }
    output_to(log);
    exec_program(argv);
  });
  const auto give_up = std::chrono::steady_clock::now() + start_wait;
  while (window_.empty() && !xterm_->ended() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(poll_interval);
    window_ = file_bytes(folder_ + "/window");
  }
  if (!window_.empty() && window_.back() == '\n') {
    window_.pop_back();
  }
  if (window_.empty()) {
    return ::testing::AssertionFailure() << "xterm showed no window; it said:\n" << file_bytes(log);
  }
  return ::testing::AssertionSuccess();
}

bool XtermWindow::reach_window() {
  // Keys go to the window with the focus; the pointer stands in it for the
  // middle button's click.
  reached_ = reached_ || (xdotool({"windowmap", "--sync", window_}).status == 0 &&
                          xdotool({"mousemove", "--window", window_, "10", "10"}).status == 0 &&
                          xdotool({"windowfocus", window_}).status == 0);
  return reached_;
}

bool XtermWindow::type(const std::string& text) {
  return reach_window() && xdotool({"type", "--delay", "5", "--", text}).status == 0;
}

bool XtermWindow::press(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"key", "--delay", "5"};
  args.insert(args.end(), keys.begin(), keys.end());
  return reach_window() && xdotool(args).status == 0;
}

bool XtermWindow::paste() {
  return reach_window() && xdotool({"click", "2"}).status == 0;
}

std::optional<PrintedScreen> XtermWindow::next_print() {
  const auto rows = static_cast<std::size_t>(rows_);
  const auto give_up = std::chrono::steady_clock::now() + print_wait;
  for (;;) {
    // Every print is one line a row; only whole lines count.
    std::vector<std::string> lines;
    std::istringstream printed(file_bytes(folder_ + "/printed"));
    for (std::string line; std::getline(printed, line) && !printed.eof();) {
      lines.push_back(line);
    }
    if (lines.size() >= (prints_ + 1) * rows) {
      PrintedScreen screen;
      for (std::size_t row = prints_ * rows; row < (prints_ + 1) * rows; ++row) {
        auto [text, colours] = read_row(lines[row]);
        screen.text.push_back(std::move(text));
        screen.colours.push_back(std::move(colours));
      }
      ++prints_;
      return screen;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

std::optional<PrintedScreen> XtermWindow::screen() {
  // xterm handles the X server's events in the order they come: the print
  // comes after every key and click before it.
  if (!press({print_key})) {
    return std::nullopt;
  }
  return next_print();
}

bool XtermWindow::wait_for_screen(const std::function<bool(const PrintedScreen&)>& done) {
  const auto give_up = std::chrono::steady_clock::now() + print_wait;
  while (std::chrono::steady_clock::now() < give_up) {
    if (const auto shown = screen(); shown && done(*shown)) {
      return true;
    }
    std::this_thread::sleep_for(poll_interval);
  }
  return false;
}

bool XtermWindow::wait_for_end(int seconds) {
  if (!xterm_) {
    return false;
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!xterm_->ended()) {
    if (std::chrono::steady_clock::now() >= give_up) {
      return false;
    }
    std::this_thread::sleep_for(poll_interval);
  }
  return true;
}

ChildResult XtermWindow::xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "-i", "DISPLAY=" + display_, found_on_path("xdotool")});
  return run_command(args);
}

void XtermTest::SetUp() {
  for (const char* program : {"xterm", "Xvfb", "xdotool"}) {
    if (found_on_path(program).empty()) {
      GTEST_SKIP() << program << " is not installed";
    }
  }
}

}  // namespace morvalin::testkit
