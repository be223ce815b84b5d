/*
 * Turns the Windows command line into one string, gives missing standard handles the null device,
 * and passes console control events to a callback. The callback sits in a file-level pointer that
 * the handler reads on the event's own thread.
 */
#include "platform/win32/process.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include "platform/win32/code_page.h"

namespace morvalin::win32 {

namespace {

bool is_open(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD flags = 0;
  // A closed handle can still have a plausible value, so the system is asked; the flags it returns
  // are not used.
  return GetHandleInformation(handle, &flags) != 0;
}

void (*put_back_on_ending)() = nullptr;

}  // namespace

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT) {
    return TRUE;  // not acted on
  }
  if (put_back_on_ending != nullptr) {
    put_back_on_ending();
  }
  return FALSE;  // the default handling ends the process
}

std::string command_tail() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    return {};
  }
  std::wstring joined;
  // Argument 0 is the program's name: `prog a b` gives "a b".
  for (int i = 1; i < count; ++i) {
    if (i > 1) {
      joined += L' ';
    }
    joined += arguments[i];
  }
  // The pointers and strings share one block, freed once the texts are copied.
  LocalFree(static_cast<void*>(arguments));
  return pc_from_wide(joined);
}

void open_missing_standard_handles() {
  const struct {
    DWORD which;
    DWORD access;
  } streams[] = {
      {STD_INPUT_HANDLE, GENERIC_READ},
      {STD_OUTPUT_HANDLE, GENERIC_WRITE},
      {STD_ERROR_HANDLE, GENERIC_WRITE},
  };
  for (const auto& stream : streams) {
    if (is_open(GetStdHandle(stream.which))) {
      continue;
    }
    HANDLE null = CreateFileW(L"NUL", stream.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) {
      SetStdHandle(stream.which, null);
    }
  }
}

void handle_console_events(void (*put_back)()) {
  // Stored before registration, so that the first event already finds it.
  put_back_on_ending = put_back;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace morvalin::win32
