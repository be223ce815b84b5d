// Fills the console before a run in the same console: writes the numbers 1
// to COUNT, one a row, then TEXT, and takes the cursor back to the start of
// TEXT's row, as a command typed on the bottom row leaves it.
// Usage: console_fill COUNT TEXT

#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    return 2;
  }
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    return 1;
  }
  std::wstring text;
  const long count = std::wcstol(argv[1], nullptr, 10);
  for (long n = 1; n <= count; ++n) {
    text += std::to_wstring(n) + L"\r\n";
  }
  text += argv[2];
  text += L"\r";
  DWORD done = 0;
  const BOOL written =
      WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  CloseHandle(console);
  return written != 0 ? 0 : 1;
}
