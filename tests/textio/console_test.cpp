#include "textio/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_platform.h"
#include "testkit/console_bytes.h"

namespace morvalin {
namespace {

using testing::MemoryPlatform;

std::string crlf(const std::string& line) {
  return line + "\r\n";
}

TEST(ConsoleStream, FitRuleAtItsEdges) {
  const std::string& a14 = expected::line::overwrite_start;
  const struct {
    const char* what;
    std::string piece;
    std::string line;
    std::string expected;
  } cases[] = {
      {"66 bytes after a 14-byte piece stay on its line", a14, std::string(66, 'x'),
       crlf(a14 + std::string(66, 'x'))},
      {"67 bytes after a 14-byte piece start a new line", a14, std::string(67, 'x'),
       crlf(a14) + crlf(std::string(67, 'x'))},
      {"a text longer than W at column 0 gets no line end before it", "", std::string(120, 'y'),
       crlf(std::string(120, 'y'))},
      {"a text of exactly W at column 0", "", std::string(80, 'z'), crlf(std::string(80, 'z'))},
      {"an empty text after a full row still fits", std::string(80, 'q'), "",
       crlf(std::string(80, 'q'))},
  };
  for (const auto& c : cases) {
    MemoryPlatform platform;
    Console console(platform);
    console.print_piece(c.piece);
    console.print_line(c.line);
    EXPECT_EQ(platform.stdout_bytes(), c.expected) << c.what;
  }
}

TEST(ConsoleStream, WidthComesFromTheScreenAndDefaultsTo80) {
  MemoryPlatform narrow;
  narrow.set_screen_size(ScreenSize{40, 25});
  Console console(narrow);
  console.print_piece(std::string(30, 'a'));
  console.print_piece(std::string(10, 'b'));  // exactly W - c: same line
  console.print_piece("c");                   // c = W: a new line first
  console.print_line("");
  EXPECT_EQ(narrow.stdout_bytes(), std::string(30, 'a') + std::string(10, 'b') + "\r\nc\r\n");

  MemoryPlatform unknown;
  EXPECT_EQ(Console(unknown).width(), 80);
}

TEST(ConsoleStream, ControlBytesAndTheColumnCount) {
  MemoryPlatform platform;
  Console console(platform);
  // NUL is dropped, CR and LF become CR LF, others pass unchanged.
  console.print_piece(std::string("a\0b\nc\rd\a\x0b\x0c\x1b", 11));
  EXPECT_EQ(platform.stdout_bytes(), std::string("ab\r\nc\r\nd\a\x0b\x0c\x1b", 12));
  EXPECT_EQ(console.column(), 1);  // 0x0C set it to 0, ESC counted one

  // Tab: the smallest multiple of 8 greater than c + 1 (where c + 1 is a
  // multiple of 8 this differs from a tab stop on the screen).
  const struct {
    int before;
    int after;
  } tabs[] = {{0, 8}, {6, 8}, {7, 16}, {8, 16}, {15, 24}, {254, 0}, {255, 8}};
  for (const auto& t : tabs) {
    MemoryPlatform p;
    Console c(p);
    c.print_piece(std::string(static_cast<std::size_t>(t.before), 'x') + "\t");
    EXPECT_EQ(c.column(), t.after) << "tab at " << t.before;
  }
}

TEST(ConsoleStream, ColumnCountsModulo256) {
  MemoryPlatform platform;
  Console console(platform);
  console.print_piece(std::string(256, 'x'));  // c wraps to 0
  console.print_piece("yy");                   // so this fits without a line end
  EXPECT_EQ(platform.stdout_bytes(), std::string(256, 'x') + "yy");
}

}  // namespace
}  // namespace morvalin
