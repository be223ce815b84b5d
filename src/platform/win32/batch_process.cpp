#include "platform/win32/batch_process.h"

#include <windows.h>

// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>
#include <bit>
#include <optional>

#include "platform/win32/batch_folders.h"
#include "platform/win32/code_page.h"
#include "platform/win32/host_paths.h"
#include "platform/win32/host_process.h"

namespace morvalin::win32 {

namespace {

// The ending signals the console's control events stand for.
constexpr int hangup = 1;
constexpr int interrupt = 2;
constexpr int quit = 3;
// How long a closing of the console waits for the batch to end itself; the
// system ends the process at the latest 5 seconds after the event.
constexpr DWORD closing_wait_milliseconds = 4000;

std::atomic<int> first_signal{0};

// The name Windows searches for a pattern in a folder: the ordinary name, as
// at the system's prompt, unless it is too long for one.
std::wstring search_name(const std::wstring& folder, const std::wstring& pattern) {
  std::wstring name = folder + pattern;
  return name.size() < MAX_PATH ? name : verbatim_name(name);
}

bool is_dots(const wchar_t* name) {
  const std::wstring_view entry(name);
  return entry == L"." || entry == L"..";
}

}  // namespace

BOOL WINAPI on_batch_event(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = interrupt;
      break;
    case CTRL_BREAK_EVENT:
      signal = quit;
      break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = hangup;
      break;
    default:
      return FALSE;
  }
  int none = 0;
  first_signal.compare_exchange_strong(none, signal);
  if (signal == hangup) {
    // The process ends when this returns, or sooner when the batch has
    // stopped and ends it itself.
    Sleep(closing_wait_milliseconds);
  }
  return TRUE;
}

HostBatchProcess::HostBatchProcess() {
  SetConsoleCtrlHandler(on_batch_event, TRUE);
}

std::vector<std::string> HostBatchProcess::arguments() {
  return command_arguments();
}

std::vector<std::string> HostBatchProcess::expand(std::string_view argument) {
  const SplitPath path = split_host_path(argument);
  if (path.name.find_first_of("*?") == std::string::npos) {
    return {std::string(argument)};
  }
  const std::optional<std::wstring> folder = folder_name(path.folder);
  const std::optional<std::wstring> pattern = wide_from_pc(path.name);
  std::vector<std::string> names;
  if (!folder || !pattern || path.name.find('\0') != std::string::npos) {
    return names;
  }
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(search_name(*folder, *pattern).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !is_dots(entry.cFileName)) {
      names.push_back(path.folder + pc_from_wide(entry.cFileName));
    }
  } while (FindNextFileW(search, &entry) != 0);
  FindClose(search);
  return names;
}

unsigned HostBatchProcess::processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
    return 1;
  }
  const int count = std::popcount(static_cast<std::uint64_t>(process));
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

std::uint64_t HostBatchProcess::milliseconds() {
  return GetTickCount64();
}

int HostBatchProcess::ending_signal() {
  return first_signal.load();
}

void HostBatchProcess::interrupt_waits() {
  HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (threads == INVALID_HANDLE_VALUE) {
    return;
  }
  const DWORD process = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(threads, &entry); more != FALSE;
       more = Thread32Next(threads, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) {
      continue;
    }
    if (HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, entry.th32ThreadID)) {
      CancelSynchronousIo(thread);
      CloseHandle(thread);
    }
  }
  CloseHandle(threads);
}

void HostBatchProcess::end_by_signal(int signal) {
  ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace morvalin::win32
