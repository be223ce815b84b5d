// The host's screen services on a pseudo-terminal: every byte they send to
// the terminal, and the cursor position report they read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix/host_platform.h"
#include "testkit/child_process.h"

namespace morvalin {
namespace {

const char* const kProgramOnly[] = {"morvalin"};

struct TerminalRun {
  bool ran = false;    // false when the host has no pseudo-terminal
  std::string shown;   // every byte the child sent to the terminal
  std::string report;  // what the child's body returned
};

// Runs body in a child whose standard output is a new pseudo-terminal of the
// type xterm-256color, of the system's terminfo database, with the
// environment variables set as given (an empty value unsets one: the
// locale's, TERM, NO_COLOR). When the
// child asks for the cursor position the terminal sends `answer`, if any.
TerminalRun on_terminal(const std::vector<std::pair<const char*, const char*>>& locale,
                        const std::optional<std::string>& answer,
                        const std::function<std::string(posix::HostPlatform&)>& body) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    return run;
  }
  const std::string slave = ptsname(master);
  bool answered = false;
  const testkit::Watch terminal{
      master, [&](std::string_view bytes) {
        run.shown.append(bytes);
        if (!answered && answer && run.shown.find("\x1b[6n") != std::string::npos) {
          answered = true;
          if (::write(master, answer->data(), answer->size()) < 0) {
            run.report += "<no answer>";
          }
        }
      }};
  const testkit::ChildResult child = testkit::run_child(
      [&](int output) {
        alarm(10);
        ::close(master);
        // The terminal is the child's controlling terminal, with the child
        // in its foreground, as a shell's command has it.
        ::setsid();
        const int fd = ::open(slave.c_str(), O_RDWR);
        ::ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, STDOUT_FILENO);
        ::close(fd);
        // Nothing of the caller's decides the bytes: neither its locale nor
        // a terminfo database of its own (TERMINFO, TERMINFO_DIRS,
        // ~/.terminfo) that would give the known types other entries.
        for (const char* name :
             {"LC_ALL", "LC_CTYPE", "LANG", "NO_COLOR", "TERMINFO", "TERMINFO_DIRS", "HOME"}) {
          unsetenv(name);
        }
        setenv("TERM", "xterm-256color", 1);
        for (const auto& [name, value] : locale) {
          if (*value == '\0' && std::string_view(name) == "TERM") {
            unsetenv(name);
          } else {
            setenv(name, value, 1);
          }
        }
        std::string result;
        {
          posix::HostPlatform platform(1, kProgramOnly);
          result = body(platform);
        }
        testkit::write_all(output, result);
      },
      terminal);
  ::close(master);
  run.ran = true;
  run.report = child.output + run.report;
  if (child.status != 0) {
    run.report += "<child failed>";
  }
  return run;
}

std::string place_text(const std::optional<ScreenPlace>& place) {
  if (!place) {
    return "none";
  }
  return std::to_string(place->row) + "," + std::to_string(place->column);
}

TEST(HostScreen, CursorPositionIsReadFromTheTerminalsAnswer) {
  const struct {
    const char* what;
    std::optional<std::string> answer;
    std::string place;
  } cases[] = {
      {"a plain answer", "\x1b[7;40R\x1b[?6c", "7,40"},
      {"keys typed ahead come before it", "ab\x1b[12;34R\x1b[?6c", "12,34"},
      {"a malformed report is passed over", "\x1b[5R\x1b[;3R\x1b[3;9R\x1b[?1;2c", "3,9"},
      {"the attributes only", "\x1b[?6c", "none"},
      {"no answer", std::nullopt, "none"},
  };
  for (const auto& c : cases) {
    const TerminalRun run = on_terminal({}, c.answer, [](posix::HostPlatform& platform) {
      termios before{};
      tcgetattr(STDOUT_FILENO, &before);
      const auto start = std::chrono::steady_clock::now();
      const std::string place = place_text(platform.console().cursor_position());
      const auto waited = std::chrono::steady_clock::now() - start;
      termios after{};
      tcgetattr(STDOUT_FILENO, &after);
      // Echo stays off for the run from the query on; the rest is kept.
      const tcflag_t echoes = ECHO | ECHONL;
      const bool kept = (after.c_lflag & ECHO) == 0 &&
                        (before.c_lflag | echoes) == (after.c_lflag | echoes) &&
                        before.c_iflag == after.c_iflag;
      const bool timed_out =
          waited >= std::chrono::milliseconds(posix::HostConsole::cursor_report_wait_ms - 50);
      return place + (kept ? "" : " settings changed") + (timed_out ? " after the wait" : "");
    });
    if (!run.ran) {
      GTEST_SKIP() << "no pseudo-terminal on this host";
    }
    EXPECT_EQ(run.report, c.answer ? c.place : c.place + " after the wait") << c.what;
    // The questions, and nothing else: the answer is not echoed.
    EXPECT_EQ(run.shown, "\x1b[6n\x1b[c") << c.what;
  }
}

TEST(HostScreen, NoTerminalOnStandardOutputMeansNoCursorPosition) {
  posix::HostPlatform platform(1, kProgramOnly);
  if (isatty(STDOUT_FILENO) != 0) {
    GTEST_SKIP() << "standard output is a terminal here";
  }
  EXPECT_FALSE(platform.console().cursor_position().has_value());
}

// Every screen service once, and the bytes it sends.
std::string every_service(posix::HostPlatform& platform) {
  platform.console().start_screen(3);
  platform.console().show_glyphs({2, 5}, "A\x1b\x82\xdb");
  platform.console().scroll_text_area();
  platform.console().clear_text_area();
  platform.console().beep();
  platform.console().move_cursor({3, 80});
  platform.console().end_screen({3, 1});
  return "done";
}

// The bytes are those of the terminal type's terminfo entry; the line feed
// that scrolls reaches the terminal as CR LF, as the terminal's own output
// processing makes it.
TEST(HostScreen, ControlSequencesAndGlyphsByLocale) {
  const std::string start = "\x1b[1;3r\x1b[37m\x1b[40m";
  const std::string rest =
      "\x1b[3;1H\r\n"
      "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K"
      "\a"
      "\x1b[3;80H"
      "\x1b[1;4r\x1b[39;49m\x1b[3;1H";
  const std::string utf8 = start + "\x1b[2;5HA\xe2\x86\x90\xc3\xa9\xe2\x96\x88" + rest;
  const std::string ascii = start + "\x1b[2;5HA<e#" + rest;
  const std::string uncoloured =
      "\x1b[1;3r\x1b[2;5HA<e#\x1b[3;1H\r\n\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K\a"
      "\x1b[3;80H\x1b[1;4r\x1b[3;1H";
  const struct {
    std::vector<std::pair<const char*, const char*>> environment;
    std::string shown;
  } cases[] = {
      {{}, ascii},
      {{{"LANG", "C.UTF-8"}}, utf8},
      {{{"LANG", "de_DE.utf8"}}, utf8},
      {{{"LC_CTYPE", "en_US.UTF-8"}, {"LANG", "C"}}, utf8},
      {{{"LC_ALL", "C"}, {"LC_CTYPE", "en_US.UTF-8"}}, ascii},
      {{{"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}}, utf8},
      {{{"NO_COLOR", "1"}}, uncoloured},
      {{{"NO_COLOR", ""}}, ascii},
      {{{"TERM", "linux"}}, ascii},
      // A vt100 has no colours; the delays its entry asks for after cursor
      // moves and line clearing are not written.
      {{{"TERM", "vt100"}}, uncoloured},
  };
  for (const auto& c : cases) {
    const TerminalRun run = on_terminal(c.environment, std::nullopt, every_service);
    if (!run.ran) {
      GTEST_SKIP() << "no pseudo-terminal on this host";
    }
    EXPECT_EQ(run.report, "done");
    EXPECT_EQ(run.shown, c.shown) << (c.environment.empty()
                                          ? "nothing set"
                                          : std::string(c.environment.back().first) + "=" +
                                                c.environment.back().second);
  }
}

// A terminal that the screen form cannot drive is written to as a
// redirected standard output is, and is never asked where its cursor is.
TEST(HostScreen, TerminalsWithoutWhatTheScreenFormNeedsAreNoConsole) {
  for (const char* type : {"dumb", "", "morvalin-no-such-terminal"}) {
    const TerminalRun run =
        on_terminal({{"TERM", type}}, "\x1b[7;40R", [](posix::HostPlatform& platform) {
          const auto start = std::chrono::steady_clock::now();
          const bool console = platform.console().stdout_is_console();
          const bool place = platform.console().cursor_position().has_value();
          const bool waited =
              std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(100);
          return std::string(console ? "console" : "stream") + (place ? " place" : "") +
                 (waited ? " waited" : "");
        });
    if (!run.ran) {
      GTEST_SKIP() << "no pseudo-terminal on this host";
    }
    EXPECT_EQ(run.report, "stream") << type;
    EXPECT_EQ(run.shown, "") << type;
  }
}

TEST(HostScreen, ARunEndedWithoutPuttingTheScreenBackStillFreesTheScreen) {
  const TerminalRun run = on_terminal({}, std::nullopt, [](posix::HostPlatform& platform) {
    platform.console().start_screen(24);
    return std::string("left set up");
  });
  if (!run.ran) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  // The cursor is saved around the reset, which homes it.
  EXPECT_EQ(run.shown,
            "\x1b[1;24r\x1b[37m\x1b[40m\x1b"
            "7\x1b[1;25r\x1b[39;49m\x1b"
            "8");
}

TEST(Cp437, EveryByteHasAPrintableGlyph) {
  std::vector<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t unicode = cp437_unicode(static_cast<unsigned char>(byte));
    const char ascii = cp437_ascii(static_cast<unsigned char>(byte));
    EXPECT_FALSE(unicode < 0x20 || (unicode >= 0x7F && unicode < 0xA0)) << "byte " << byte;
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << "byte " << byte;
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(unicode, static_cast<char32_t>(byte));
      EXPECT_EQ(ascii, static_cast<char>(byte));
    }
    // Byte 0 shows as a blank; all others differ from each other.
    if (byte != 0) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), unicode), 0) << "byte " << byte;
      seen.push_back(unicode);
    }
  }
}

TEST(Cp437, KnownGlyphs) {
  const struct {
    std::string utf8;
    char32_t unicode;
    unsigned char byte;
    char ascii;
  } cases[] = {
      {" ", U' ', 0x00, ' '},
      {"\xe2\x98\xba", U'\u263A', 0x01, 'o'},
      {"\xe2\x80\xa2", U'\u2022', 0x07, '*'},
      {"\xe2\x99\xaa", U'\u266A', 0x0D, '*'},
      {"\xe2\x86\x90", U'\u2190', 0x1B, '<'},
      {"\xe2\x8c\x82", U'\u2302', 0x7F, '^'},
      {"\xc3\x87", U'\u00C7', 0x80, 'C'},
      {"\xe2\x82\xa7", U'\u20A7', 0x9E, 'P'},
      {"\xe2\x94\x82", U'\u2502', 0xB3, '|'},
      {"\xe2\x95\x94", U'\u2554', 0xC9, '+'},
      {"\xe2\x95\x90", U'\u2550', 0xCD, '-'},
      {"\xe2\x96\x88", U'\u2588', 0xDB, '#'},
      {"\xc3\x9f", U'\u00DF', 0xE1, 'B'},
      {"\xcf\x80", U'\u03C0', 0xE3, 'p'},
      {"\xe2\x88\x9a", U'\u221A', 0xFB, 'v'},
      {"\xe2\x96\xa0", U'\u25A0', 0xFE, '#'},
      {"\xc2\xa0", U'\u00A0', 0xFF, ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437_unicode(c.byte), c.unicode) << "byte " << int{c.byte};
    EXPECT_EQ(cp437_ascii(c.byte), c.ascii) << "byte " << int{c.byte};
    std::string utf8;
    append_cp437_glyph(utf8, c.byte, true);
    EXPECT_EQ(utf8, c.utf8) << "byte " << int{c.byte};
  }
}

}  // namespace
}  // namespace morvalin
