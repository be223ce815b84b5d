#include "platform/win32/process.h"

#include <windows.h>

#include <string_view>

#include "platform/win32/code_page.h"

namespace morvalin::win32 {

namespace {

// Where the program's name ends in a command line: after its closing quote
// when it starts with one, otherwise at the first blank or tab, the way the
// C runtime finds it.
std::size_t end_of_program_name(std::wstring_view line) {
  if (!line.empty() && line.front() == L'"') {
    const std::size_t quote = line.find(L'"', 1);
    return quote == std::wstring_view::npos ? line.size() : quote + 1;
  }
  const std::size_t blank = line.find_first_of(L" \t");
  return blank == std::wstring_view::npos ? line.size() : blank;
}

bool is_open(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

void (*put_back_on_ending)() = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT) {
    return TRUE;  // not acted on
  }
  if (put_back_on_ending != nullptr) {
    put_back_on_ending();
  }
  return FALSE;  // the default handling ends the process
}

}  // namespace

std::string command_tail() {
  const std::wstring_view line(GetCommandLineW());
  return pc_from_wide(line.substr(end_of_program_name(line)));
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
  put_back_on_ending = put_back;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace morvalin::win32
