// The built program at a pseudo-terminal of a chosen size and terminal type,
// which the test plays itself: every byte the program sends, as it sends it
// (the terminal's output processing is off).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/program.h"
#include "testkit/child_process.h"
#include "testkit/console_bytes.h"
#include "testkit/terminfo_entries.h"

namespace morvalin::e2e {
namespace {

// A run that waits longer than this is taken to sleep through delays.
constexpr unsigned run_limit_seconds = 10;

// The screen form's needs and no colours; then the same with delays after
// every sequence, with the pad character NUL and with none (the delay would
// be slept through).
constexpr const char* terminal_source =
    "morvalin-plain|the screen form's needs,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, el=\\E[K, ind=^J,\n"
    "\tsc=\\E7, rc=\\E8, cuu=\\E[%p1%dA,\n"
    "morvalin-padded|the same with delays made of pad characters,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH$<2000>, csr=\\E[%i%p1%d;%p2%dr$<2000*>,\n"
    "\tel=\\E[K$<5*/>, ind=^J$<2000/>, sc=\\E7$<2000>, rc=\\E8$<2000>,\n"
    "\tcuu=\\E[%p1%dA$<2000>,\n"
    "morvalin-padded-npc|the same with delays and no pad character,\n"
    "\tnpc, use=morvalin-padded,\n";

struct TerminalRun {
  std::string shown;  // every byte the program sent to the terminal
  int status = -1;
};

// Runs the program on IN.TXT in `dir` at a new pseudo-terminal of `columns`
// by `rows`, its controlling terminal and standard input and output; none
// when the host has no pseudo-terminal.
std::optional<TerminalRun> run_at_terminal(const ScratchDir& dir, const std::string& folder,
                                           const char* type, int columns, int rows) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    if (master >= 0) {
      ::close(master);
    }
    return std::nullopt;
  }
  const std::string slave = ptsname(master);
  TerminalRun run;
  const testkit::ChildResult child = testkit::run_child(
      [&](int) {
        ::setsid();
        const int tty = ::open(slave.c_str(), O_RDWR);
        if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) {
          ::_exit(126);
        }
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        termios settings{};
        if (::ioctl(tty, TIOCSWINSZ, &size) != 0 || tcgetattr(tty, &settings) != 0) {
          ::_exit(126);
        }
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(tty, TCSANOW, &settings);
        ::dup2(tty, STDIN_FILENO);
        ::dup2(tty, STDOUT_FILENO);
        ::close(tty);
        if (::chdir(dir.path().c_str()) != 0) {
          ::_exit(126);
        }
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "NO_COLOR", "TERMINFO_DIRS"}) {
          ::unsetenv(name);
        }
        ::setenv("TERM", type, 1);
        ::setenv("TERMINFO", folder.c_str(), 1);
        ::alarm(run_limit_seconds);  // kept across exec: a run that sleeps is ended
        std::vector<std::string> argv = program_command(program_path());
        argv.emplace_back("IN.TXT");
        testkit::exec_program(argv);
      },
      testkit::Watch{master, [&](std::string_view bytes) { run.shown.append(bytes); }});
  ::close(master);
  run.status = child.status;
  return run;
}

// The stream form's bytes: what a redirected standard output gets.
const std::string stream_form = expected::banner + expected::success;

// The screen form on a screen of three rows: a text area of rows 1 and 2,
// the run started where the cursor stands, on column 1 of the last row, so
// that the area scrolls before the banner; rows are cut at the width.
std::string screen_form_of_three_rows(int columns) {
  const std::string start =
      "\x1b"
      "7\x1b[1;2r\x1b"
      "8\x1b[1A\n\r";
  const auto rows = [&](const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(columns)) {
      out += text.substr(at, static_cast<std::size_t>(columns)) + "\r\n";
    }
    return text.empty() ? std::string("\r\n") : out;
  };
  return start + rows(expected::line::banner) + rows(expected::line::notice) + rows("") +
         rows(expected::line::success) +
         "\x1b"
         "7\x1b[1;3r\x1b"
         "8";
}

// A screen too small for a text area of two rows gets the stream form; one
// of three rows the screen form. Delays in the terminal's entry are not
// written, nor waited for.
TEST(TerminalSize, SmallScreensGetTheStreamFormAndDelaysAreNotWritten) {
  testkit::TerminfoEntries terminals(terminal_source);
  if (!terminals.compiled()) {
    GTEST_SKIP() << "tic is not installed";
  }
  const struct {
    const char* type;
    int columns;
    int rows;
    std::string shown;
  } cases[] = {
      {"morvalin-plain", 80, 1, stream_form},
      {"morvalin-plain", 80, 2, stream_form},
      {"morvalin-plain", 40, 2, stream_form},
      {"morvalin-plain", 1, 2, stream_form},
      {"morvalin-plain", 80, 3, screen_form_of_three_rows(80)},
      {"morvalin-plain", 40, 3, screen_form_of_three_rows(40)},
      {"morvalin-padded", 80, 3, screen_form_of_three_rows(80)},
      {"morvalin-padded-npc", 80, 3, screen_form_of_three_rows(80)},
      {"morvalin-padded-npc", 80, 2, stream_form},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.columns) + " by " +
                 std::to_string(c.rows));
    ScratchDir dir;
    dir.write("IN.TXT", "@X0Fhello\r\n");
    const std::optional<TerminalRun> run =
        run_at_terminal(dir, terminals.folder(), c.type, c.columns, c.rows);
    if (!run) {
      GTEST_SKIP() << "no pseudo-terminal on this host";
    }
    EXPECT_EQ(run->status, 0) << "a run that lasts " << run_limit_seconds << " s is ended";
    EXPECT_EQ(run->shown, c.shown);
    EXPECT_EQ(dir.files()["IN.NEW"], "hello\r\n");
  }
}

}  // namespace
}  // namespace morvalin::e2e
