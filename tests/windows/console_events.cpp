// The console's control events on the Windows host, at the console the
// program is started in (the screen test runs it in a tmux pane under Wine;
// Wine has no console without a terminal or a display). Wine delivers Ctrl-C
// to a console's processes but cannot send Ctrl-Break, and closes no console
// window, so the handler is called here as the system calls it, from a
// thread of its own. Standard output of the test itself may go to a file:
// the host's standard output is set to the console's screen buffer. A
// batch's streams are written there too.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/win32/batch_streams.h"
#include "platform/win32/host_platform.h"

namespace morvalin {
namespace {

struct ConsoleState {
  WORD attributes = 0;
  COORD cursor{};
};

ConsoleState console_state() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
  return {info.wAttributes, info.dwCursorPosition};
}

std::wstring row_text(SHORT row, DWORD length) {
  std::wstring text(length, L'\0');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), length, COORD{0, row},
                              &got);
  text.resize(got);
  return text;
}

// Standard output on the console's screen buffer, cleared, in the test's
// own colours.
bool on_the_console(WORD attributes) {
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(screen, &info) == 0 ||
      SetStdHandle(STD_OUTPUT_HANDLE, screen) == 0) {
    return false;
  }
  DWORD done = 0;
  const auto cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  FillConsoleOutputCharacterW(screen, L' ', cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(screen, COORD{0, 0});
  return SetConsoleTextAttribute(screen, attributes) != 0;
}

// Attributes of the console's own, to be seen restored.
constexpr WORD own_attributes = FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE;

BOOL event_from_its_own_thread(DWORD event) {
  BOOL result = TRUE;
  std::thread([&] { result = win32::on_console_event(event); }).join();
  return result;
}

TEST(ConsoleEvents, CtrlCIsNotActedOn) {
  ASSERT_TRUE(on_the_console(own_attributes)) << "no console";
  win32::HostPlatform platform;
  ConsoleServices& host = platform.console();
  ASSERT_TRUE(host.stdout_is_console());
  host.start_screen(24);
  host.show_glyphs("running");
  EXPECT_EQ(event_from_its_own_thread(CTRL_C_EVENT), TRUE);
  // The run goes on: the screen takes more.
  host.new_line();
  host.show_glyphs("still");
  host.new_line();
  EXPECT_EQ(row_text(1, 5), L"still");
  host.end_screen();
  EXPECT_EQ(console_state().attributes, own_attributes);
}

// Ctrl-Break, the closing of the console and the end of the session put the
// console's attributes back and leave the cursor where the run's writer left
// it, and then let the system end the process. The screen stays held after
// that: the host is left to the ending process, not destroyed.
TEST(ConsoleEvents, EndingEventsPutTheConsoleBackFirst) {
  for (const DWORD event : {DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT},
                            DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(event);
    ASSERT_TRUE(on_the_console(own_attributes)) << "no console";
    ConsoleServices* host = &(new win32::HostPlatform)->console();
    host->start_screen(24);
    host->move_cursor(4, 1);
    host->show_glyphs("half a row");
    EXPECT_NE(console_state().attributes, own_attributes);
    EXPECT_EQ(event_from_its_own_thread(event), FALSE);
    const ConsoleState after = console_state();
    EXPECT_EQ(after.attributes, own_attributes);
    EXPECT_EQ(after.cursor.Y, 4);
    EXPECT_EQ(after.cursor.X, 10);
    EXPECT_EQ(row_text(4, 10), L"half a row");
  }
}

DWORD input_mode() {
  DWORD mode = 0;
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
  return mode;
}

// While the screen is set up the console echoes no key typed; the input's
// mode is restored whole at the run's end and on an event that ends it.
TEST(ConsoleEvents, KeysAreNotEchoedDuringARunAndTheInputModeIsRestored) {
  constexpr DWORD run_ends = 0;  // the run's own end, no event
  for (const DWORD event : {run_ends, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}}) {
    SCOPED_TRACE(event);
    ASSERT_TRUE(on_the_console(own_attributes)) << "no console";
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    ASSERT_NE(SetConsoleMode(input, input_mode() | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0);
    const DWORD before = input_mode();
    ConsoleServices* host = &(new win32::HostPlatform)->console();
    host->start_screen(24);
    EXPECT_EQ(input_mode(), before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    if (event == run_ends) {
      host->end_screen();
    } else {
      EXPECT_EQ(event_from_its_own_thread(event), FALSE);
    }
    EXPECT_EQ(input_mode(), before);
  }
}

// A batch's standard error at the console is a terminal, and both streams
// show the bytes of the PC character set as their characters there, control
// characters acting as the console makes them act.
TEST(ConsoleEvents, ABatchWritesToTheConsoleAsText) {
  ASSERT_TRUE(on_the_console(own_attributes)) << "no console";
  HANDLE error_before = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, GetStdHandle(STD_OUTPUT_HANDLE));
  win32::HostBatchStreams streams;
  EXPECT_TRUE(streams.error_is_terminal());
  EXPECT_TRUE(streams.write_error("\xB0\xB1 progress"));
  EXPECT_TRUE(streams.write_error("\r\xDB"));
  EXPECT_TRUE(streams.write_out("\r\nNAME\x82.PCB: stopped\r\n"));
  SetStdHandle(STD_ERROR_HANDLE, error_before);
  EXPECT_EQ(row_text(0, 11), L"\u2588\u2592 progress");
  EXPECT_EQ(row_text(1, 18), L"NAME\u00e9.PCB: stopped");
  EXPECT_FALSE(streams.error_is_terminal());
}

// Marks a step for the screen test, which answers with a key in the pane.
void mark(const char* step) {
  std::ofstream(step) << step;
}

DWORD typed_ahead() {
  DWORD events = 0;
  GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &events);
  return events;
}

// The key wait of an untrapped failure: keys typed ahead are discarded, then
// one key press is taken, and nothing is echoed. The screen test types "x"
// once this test is "ready" and "q" once it is "waiting".
TEST(ConsoleEvents, KeyWaitDiscardsTypedAheadAndTakesOneKeyUnechoed) {
  ASSERT_TRUE(on_the_console(own_attributes)) << "no console";
  win32::HostPlatform platform;
  ConsoleServices& console = platform.console();
  ASSERT_TRUE(console.stdin_is_console());
  mark("ready");
  // The console's input is signalled once a key has come.
  WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), 10000);
  ASSERT_GT(typed_ahead(), 0U) << "no key was typed ahead";
  console.discard_typed_ahead();
  EXPECT_EQ(typed_ahead(), 0U);
  mark("waiting");
  console.wait_for_key();
  EXPECT_EQ(row_text(0, 3), L"   ");
}

}  // namespace
}  // namespace morvalin
