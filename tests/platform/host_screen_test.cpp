// The host's screen services on a pseudo-terminal: every byte they send to
// the terminal, which they never ask anything.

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
// terminal sees a question (the cursor's place, the device's attributes),
// it answers as xterm does, and the report says so.
TerminalRun on_terminal(const std::vector<std::pair<const char*, const char*>>& locale,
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
        if (!answered && (run.shown.find("\x1b[6n") != std::string::npos ||
                          run.shown.find("\x1b[c") != std::string::npos)) {
          answered = true;
          constexpr std::string_view answer = "\x1b[24;1R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
          run.report +=
              ::write(master, answer.data(), answer.size()) < 0 ? "<asked>" : "<answered>";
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

// The cursor's place is never asked for: none, at once, and the terminal's
// settings as they were.
TEST(HostScreen, CursorPositionIsNeverAsked) {
  const TerminalRun run = on_terminal({}, [](posix::HostPlatform& platform) {
    termios before{};
    tcgetattr(STDOUT_FILENO, &before);
    const auto start = std::chrono::steady_clock::now();
    const bool place = platform.console().cursor_position().has_value();
    platform.console().start_screen(24);
    platform.console().end_screen();
    const auto waited = std::chrono::steady_clock::now() - start;
    termios after{};
    tcgetattr(STDOUT_FILENO, &after);
    const bool kept = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                      before.c_oflag == after.c_oflag &&
                      std::equal(std::begin(before.c_cc), std::end(before.c_cc), after.c_cc);
    return std::string(place ? "place" : "none") + (kept ? "" : " settings changed") +
           (waited >= std::chrono::milliseconds(100) ? " after a wait" : "");
  });
  if (!run.ran) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  EXPECT_EQ(run.report, "none");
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
  platform.console().show_glyphs("A\x1b\x82\xdb");
  platform.console().new_line();
  platform.console().move_cursor(-1, 5);
  platform.console().move_cursor(0, 5);
  platform.console().move_cursor(2, 1);
  platform.console().clear_text_area();
  platform.console().beep();
  platform.console().home_cursor();
  platform.console().end_screen();
  return "done";
}

// The bytes are those of the terminal type's terminfo entry; a line feed
// reaches the terminal as CR LF, as the terminal's own output processing
// makes it. A move within the row to where the cursor stands sends nothing.
TEST(HostScreen, ControlSequencesAndGlyphsByLocale) {
  const std::string region =
      "\x1b"
      "7\x1b[1;3r\x1b"
      "8\x1b[1A\r\n\r";
  const std::string colours = "\x1b[37m\x1b[40m";
  const std::string rest =
      "\r\r\n"
      "\x1b[1A\r\x1b[4C"
      "\x1b[2B\r"
      "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K\x1b[1;1H"
      "\a"
      "\x1b[1;1H"
      "\x1b"
      "7\x1b[1;4r\x1b"
      "8";
  const std::string end = "\x1b[39;49m";
  const std::string utf8 = region + colours + "A\xe2\x86\x90\xc3\xa9\xe2\x96\x88" + rest + end;
  const std::string ascii = region + colours + "A<e#" + rest + end;
  const std::string uncoloured = region + "A<e#" + rest;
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
    const TerminalRun run = on_terminal(c.environment, every_service);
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
// redirected standard output is.
TEST(HostScreen, TerminalsWithoutWhatTheScreenFormNeedsAreNoConsole) {
  for (const char* type : {"dumb", "", "morvalin-no-such-terminal"}) {
    const TerminalRun run = on_terminal({{"TERM", type}}, [](posix::HostPlatform& platform) {
      return std::string(platform.console().stdout_is_console() ? "console" : "stream");
    });
    if (!run.ran) {
      GTEST_SKIP() << "no pseudo-terminal on this host";
    }
    EXPECT_EQ(run.report, "stream") << type;
    EXPECT_EQ(run.shown, "") << type;
  }
}

TEST(HostScreen, ARunEndedWithoutPuttingTheScreenBackStillFreesTheScreen) {
  const TerminalRun run = on_terminal({}, [](posix::HostPlatform& platform) {
    platform.console().start_screen(24);
    return std::string("left set up");
  });
  if (!run.ran) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  // The cursor is saved around the reset, which homes it.
  EXPECT_EQ(run.shown,
            "\x1b"
            "7\x1b[1;24r\x1b"
            "8\x1b[1A\r\n\r\x1b[37m\x1b[40m"
            "\x1b"
            "7\x1b[1;25r\x1b"
            "8\x1b[39;49m");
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
