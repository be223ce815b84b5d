// The built program as a Windows process (under Wine on Linux), with what
// Windows brings to DOS names: names in code page 437, drives with current
// directories of their own, files held by other programs, its own device
// names, and another process that races for the output's name.

#include "e2e/program.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/console_bytes.h"

namespace morvalin::e2e {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string success = expected::banner + expected::success;
const std::string catch_all = expected::banner + expected::catch_all;

// The drive that the test run maps in the Wine prefix, with a folder WORK on it.
constexpr const char* mapped_drive = "M:";

// Under Wine every file name reaches the Linux file system in the character
// set of the locale Wine was started in, and Wine names that code page in
// this variable when it is not UTF-8: a name outside ASCII then has no form
// on the disk at all, for the test as for the program. A Windows process
// cannot change the locale of its own Linux side, but a Linux program it
// starts gets its Windows environment; so the test starts itself again
// through the Linux shell and the wine on its PATH, with a UTF-8 locale and
// a mark that says so, and reports what that run found.
constexpr const wchar_t* wine_linux_code_page = L"WINEUNIXCP";
constexpr const wchar_t* utf8_rerun_mark = L"MORVALIN_UTF8_RERUN";
constexpr const char* utf8_locale = "C.UTF-8";
constexpr const wchar_t* linux_shell = L"Z:\\bin\\sh";
// How long the run in the UTF-8 locale may take.
constexpr auto rerun_limit = std::chrono::seconds(120);

// The names in a directory, as Windows gives them (UTF-16).
std::vector<std::wstring> names_in(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().wstring());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const fs::path& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
}

std::string read_whole(const fs::path& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "<missing>";
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

bool under_wine_without_utf8() {
  return GetEnvironmentVariableW(wine_linux_code_page, nullptr, 0) > 0;
}

// The Linux name of a Windows path, from Wine's own call for it; empty when
// there is none.
std::string linux_path(const std::wstring& windows) {
  using Call = char* (*)(const wchar_t*);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
  if (found == nullptr) {
    return {};
  }
  const auto call = reinterpret_cast<Call>(reinterpret_cast<void*>(found));
  char* name = call(windows.c_str());
  if (name == nullptr) {
    return {};
  }
  std::string path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

// Text quoted for the shell (in single quotes).
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// What a run of one test in the UTF-8 locale printed, and its exit status
// ("0\n" when it passed); an empty status when it could not be run or did
// not end in time.
struct Rerun {
  std::string report;
  std::string status;
};

// Runs the test `name` of this program in a process of its own, started by
// the Linux shell with the environment of this one and a UTF-8 locale.
Rerun rerun_in_utf8_locale(const std::string& name) {
  ScratchDir dir;
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) {
    return {"no name for this program"};
  }
  const std::string program = linux_path(self);
  const std::string folder = linux_path(fs::path(dir.path()).wstring());
  if (program.empty() || folder.empty()) {
    return {"no Linux names for this program and its scratch folder"};
  }
  const std::string report = folder + "/report";
  const std::string status = folder + "/status";
  // Written under another name first, so that the status appears whole.
  const std::string script = "wine " + shell_quoted(program) + " --gtest_filter=" + name + " > " +
                             shell_quoted(report) + " 2>&1; echo $? > " +
                             shell_quoted(status + ".part") + "; mv " +
                             shell_quoted(status + ".part") + " " + shell_quoted(status);
  if (script.find('"') != std::string::npos) {
    return {"a path holds a double quote"};
  }
  std::wstring command_line =
      std::wstring(linux_shell) + L" -c \"" + fs::path(script).wstring() + L"\"";
  wchar_t own_locale[256];
  const DWORD own_length = GetEnvironmentVariableW(L"LC_ALL", own_locale, 256);
  const std::wstring locale = fs::path(utf8_locale).wstring();
  SetEnvironmentVariableW(L"LC_ALL", locale.c_str());
  SetEnvironmentVariableW(utf8_rerun_mark, L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                                      DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
  const DWORD error = GetLastError();
  SetEnvironmentVariableW(utf8_rerun_mark, nullptr);
  SetEnvironmentVariableW(L"LC_ALL", own_length > 0 && own_length < 256 ? own_locale : nullptr);
  if (started == 0) {
    return {"the Linux shell could not be started: error " + std::to_string(error)};
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // A Linux program's end is not a Windows process's: the status file tells it.
  const fs::path done = fs::path(dir.path()) / "status";
  const auto give_up = std::chrono::steady_clock::now() + rerun_limit;
  while (!fs::exists(done) && std::chrono::steady_clock::now() < give_up) {
    Sleep(50);
  }
  if (!fs::exists(done)) {
    return {"the run in the UTF-8 locale did not end in time"};
  }
  return {read_whole(fs::path(dir.path()) / "report"), read_whole(done)};
}

// Names whose characters are outside ASCII: each is given on the command line
// in UTF-16, becomes bytes of code page 437, and the files the run makes and
// reads carry the Unicode names of those bytes. A character with no form in
// code page 437 never becomes another name: the run is refused.
TEST(WindowsProgram, NamesGoThroughCodePage437) {
  if (under_wine_without_utf8()) {
    if (GetEnvironmentVariableW(utf8_rerun_mark, nullptr, 0) > 0) {
      GTEST_SKIP() << "no UTF-8 locale (" << utf8_locale << ") for Wine's Linux side";
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const Rerun run =
        rerun_in_utf8_locale(std::string(test->test_suite_name()) + "." + test->name());
    if (run.report.find("[  SKIPPED ]") != std::string::npos) {
      GTEST_SKIP() << run.report;
    }
    EXPECT_EQ(run.status, "0\n") << run.report;
    EXPECT_NE(run.report.find("[  PASSED  ] 1 test."), std::string::npos) << run.report;
    return;
  }
  const struct {
    const char* what;
    std::wstring input_name;  // as on the disk and on the command line
    std::string console;
    int status;
    std::vector<std::wstring> names_after;
  } cases[] = {
      {"E acute and e acute; only a to z are raised",
       L"\u00c9t\u00e9.txt",
       success,
       0,
       {L"\u00c9T\u00e9.NEW", L"\u00c9t\u00e9.txt"}},
      {"a box-drawing character",
       L"\u2554\u2550\u2557.TXT",
       success,
       0,
       {L"\u2554\u2550\u2557.NEW", L"\u2554\u2550\u2557.TXT"}},
      {"A with macron has no form in code page 437", L"\u0100.TXT", catch_all, 1, {L"\u0100.TXT"}},
      {"nor has a Cyrillic letter, in the extension's fourth place",
       L"IN.TX\u0416",
       catch_all,
       1,
       {L"IN.TX\u0416"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(fs::path(dir.path()) / c.input_name, "@X0Fcode page\r\n");
    const std::u8string utf8 = fs::path(c.input_name).u8string();
    const std::string argument(utf8.begin(), utf8.end());
    const RunResult run = run_program(dir.path(), {argument});
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(names_in(dir.path()), c.names_after);
    if (c.status == 0) {
      EXPECT_EQ(read_whole(fs::path(dir.path()) / c.names_after.front()), "code page\r\n");
    }
  }
}

// A drive that the test run maps has a current directory of its own, kept in
// the environment variable "=M:" as Windows keeps it; a drive that does not
// exist is refused.
TEST(WindowsProgram, DrivesAndTheirCurrentDirectories) {
  const fs::path work = std::string(mapped_drive) + "\\WORK";
  ASSERT_TRUE(fs::is_directory(work)) << "the test run maps drive " << mapped_drive;
  fs::remove(work / "IN.NEW");
  fs::remove(work / "SUB.NEW");
  write_file(work / "IN.TXT", "@X1Fon another drive\r\n");
  ScratchDir here;
  const std::vector<std::pair<std::string, std::string>> current = {
      {std::string("=") + mapped_drive, std::string(mapped_drive) + "\\WORK"}};
  const struct {
    const char* what;
    std::string argument;
    std::string console;
    int status;
  } cases[] = {
      {"a name relative to the drive's current directory", "m:in.txt", success, 0},
      {"the same output again", "M:IN.TXT", expected::banner + expected::overwrite("M:IN"), 1},
      {"a drive that does not exist", "Q:IN.TXT", catch_all, 1},
      {"an absolute name on a drive that does not exist", "Q:\\WORK\\IN.TXT", catch_all, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = run_program(here.path(), {c.argument}, {.environment = current});
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.status, c.status);
  }
  EXPECT_EQ(read_whole(work / "IN.NEW"), "on another drive\r\n");
  EXPECT_EQ(here.files(), Files{});
  fs::remove(work / "IN.NEW");
  fs::remove(work / "IN.TXT");
}

// Another program holds a file with no sharing: the input cannot be read,
// and an output name held so is neither read by the overwrite guard nor
// taken over.
TEST(WindowsProgram, FilesHeldByAnotherProgram) {
  const struct {
    const char* what;
    const char* held;
  } cases[] = {{"the input", "IN.TXT"}, {"an existing output", "IN.NEW"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("IN.TXT", "@X0Fin\r\n");
    if (std::string(c.held) == "IN.NEW") {
      dir.write("IN.NEW", "precious");
    }
    HANDLE held = CreateFileW((fs::path(dir.path()) / c.held).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunResult run = run_program(dir.path(), {"IN.TXT"});
    CloseHandle(held);
    EXPECT_EQ(run.console, catch_all);
    EXPECT_EQ(run.status, 1);
    Files expected{{"IN.TXT", "@X0Fin\r\n"}};
    if (std::string(c.held) == "IN.NEW") {
      expected["IN.NEW"] = "precious";
    }
    EXPECT_EQ(dir.files(), expected);
  }
}

// Windows's own device names are character devices, with or without an
// extension and in any folder: the null device as input gives an empty
// output, and an output name on a device exists already.
TEST(WindowsProgram, ReservedDeviceNames) {
  const struct {
    const char* what;
    std::string argument;
    std::string console;
    int status;
    Files after;
  } cases[] = {
      {"NUL in a folder as the input", "TEXT.DIR\\NUL", success, 0, {{"TEXT.NEW", ""}}},
      {"NUL as the base name: NUL.NEW is the device",
       "NUL",
       expected::banner + expected::overwrite("NUL"),
       1,
       {}},
      {"nul.txt, raised, likewise",
       "nul.txt",
       expected::banner + expected::overwrite("NUL"),
       1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.make_dir("TEXT.DIR");
    const RunResult run = run_program(dir.path(), {c.argument});
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(dir.files(), c.after);
  }
}

// Two runs on the same input at once race for the output's name: the file is
// created by one of them only, holds the whole output, and the other run
// either finds it there (the overwrite message) or loses the create (the
// catch-all), never writing into it.
TEST(WindowsProgram, TheExclusiveCreateRacingAnotherProcess) {
  std::string input;
  std::string output;
  for (int i = 0; i < 3000; ++i) {
    input += "@X0" + std::to_string(i % 10) + "line " + std::to_string(i) + "\r\n";
    output += "line " + std::to_string(i) + "\r\n";
  }
  int lost_the_create = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    ScratchDir dir;
    dir.write("IN.TXT", input);
    RunningProgram first(dir.path(), {"IN.TXT"});
    RunningProgram second(dir.path(), {"IN.TXT"});
    const RunResult runs[] = {first.finish(), second.finish()};
    int succeeded = 0;
    for (const auto& run : runs) {
      if (run.status == 0) {
        ++succeeded;
        EXPECT_EQ(run.console, success);
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.console == catch_all ||
                    run.console == expected::banner + expected::overwrite("IN"))
            << run.console;
        lost_the_create += run.console == catch_all ? 1 : 0;
      }
    }
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(dir.files(), (Files{{"IN.TXT", input}, {"IN.NEW", output}}));
  }
  // Which way each race went is the system's; it is only reported.
  std::cout << lost_the_create << " of 10 races lost at the create\n";
}

}  // namespace
}  // namespace morvalin::e2e
