#include "platform/win32/host_process.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/win32/code_page.h"
#include "platform/win32/host_console.h"
#include "platform/win32/host_files.h"

namespace morvalin::win32 {

namespace {

bool is_open(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD flags = 0;
  // A stream's handle value can outlive the handle itself, so the system is asked about it.
  return GetHandleInformation(handle, &flags) != 0;
}

// The process whose console a console event restores; one per process.
std::atomic<HostProcess*> ending_process{nullptr};

}  // namespace

BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT) {
    return TRUE;  // not acted on
  }
  HostProcess::restore_for_ending();
  return FALSE;  // the default handling ends the process
}

std::vector<std::string> command_arguments() {
  struct Freed {
    void operator()(wchar_t** block) const { LocalFree(static_cast<void*>(block)); }
  };
  int count = 0;
  const std::unique_ptr<wchar_t*, Freed> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> names;
  for (int i = 1; arguments && i < count; ++i) {
    names.push_back(pc_from_wide(arguments.get()[i]));
  }
  return names;
}

// Made when asked for: the start asks for no memory.
std::string HostProcess::command_line() {
  const std::vector<std::string> arguments = command_arguments();
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) {
      joined += ' ';
    }
    joined += arguments[i];
  }
  return joined;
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
    // NUL gives a reader end of file at once and swallows what is written.
    HANDLE null = CreateFileW(L"NUL", stream.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) {
      SetStdHandle(stream.which, null);
    }
  }
}

HostProcess::HostProcess(HostFiles& files, HostConsole& console)
    : files_(files), console_(console) {
  // Set before the handler is installed, so that the first event already finds this process.
  ending_process = this;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

HostProcess::~HostProcess() {
  console_.restore_screen();
  files_.restore_console_modes();
  ending_process = nullptr;
}

void HostProcess::end_process(int /*status*/) {
  console_.restore_screen();
  files_.restore_console_modes();
}

void HostProcess::end_at_once(int status) {
  restore_for_ending();
  ExitProcess(static_cast<UINT>(status));
}

void HostProcess::restore_for_ending() {
  if (HostProcess* process = ending_process.load()) {
    process->files_.restore_console_modes();
    process->console_.restore_for_ending();
  }
}

}  // namespace morvalin::win32
