#include "platform/win32/keyboard.h"

#include <windows.h>

namespace morvalin::win32 {

namespace {

HANDLE standard_input() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

}  // namespace

bool stdin_is_console() {
  DWORD mode = 0;
  return GetConsoleMode(standard_input(), &mode) != 0;
}

void discard_typed_ahead() {
  if (stdin_is_console()) {
    FlushConsoleInputBuffer(standard_input());
  }
}

void wait_for_key() {
  HANDLE input = standard_input();
  if (!stdin_is_console()) {
    char byte = 0;
    DWORD got = 0;
    ReadFile(input, &byte, 1, &got, nullptr);
    return;
  }
  // Console input records are read as they are: nothing is echoed, and the
  // records of mouse, focus and key release are passed over.
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (ReadConsoleInputW(input, &record, 1, &got) == 0 || got == 0) {
      return;
    }
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0) {
      return;
    }
  }
}

}  // namespace morvalin::win32
