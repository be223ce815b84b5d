// The built program (or another the options name) started as a Windows
// process with CreateProcessW: its command line is the program's quoted path
// followed by the arguments, each quoted as the Windows C runtime reads it
// back; its standard handles are the ones the options ask for, or none at
// all.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/program.h"

namespace morvalin::e2e {

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) {
    throw std::runtime_error("not UTF-8: " + utf8);
  }
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      out.data(), size);
  return out;
}

std::wstring windows_path(const std::string& path) {
  std::wstring out = wide(path);
  for (wchar_t& c : out) {
    c = c == L'/' ? L'\\' : c;
  }
  return out;
}

// The test's own environment with the options' variables set in it, as the
// block CreateProcessW takes: NAME=VALUE strings, each ended by a NUL, and one
// more NUL at the end. Variables whose names begin with "=" (the current
// directories of drives) are kept as they are.
std::wstring environment_block(const RunOptions& options) {
  std::vector<std::wstring> entries;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = own; *entry != L'\0'; entry += wcslen(entry) + 1) {
      entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(own);
  }
  for (const auto& [name, value] : options.environment) {
    const std::wstring prefix = wide(name) + L"=";
    std::erase_if(entries, [&](const std::wstring& entry) {
      return CompareStringOrdinal(entry.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                  static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    });
    entries.push_back(prefix + wide(value));
  }
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// An argument as the Windows C runtime splits it back out of a command line:
// in quotes when it is empty or holds a blank, a tab or a quote, with the
// backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

HANDLE inheritable(HANDLE handle) {
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

HANDLE open_null_input() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

// A file of the run's own in the temporary directory, made new for it.
std::filesystem::path new_temporary_file(const char* what) {
  std::random_device random;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path file =
        temp / (std::string("morvalin-") + what + "-" + std::to_string(random()));
    const HANDLE made = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
      CloseHandle(made);
      return file;
    }
  }
  throw std::runtime_error("no temporary file could be made");
}

// The file opened as a standard handle the program inherits: for reading
// (standard input) or writing (standard error).
HANDLE open_inheritable(const std::filesystem::path& file, bool for_writing) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle =
      CreateFileW(file.wstring().c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                  for_writing ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("a standard handle for the run could not be opened");
  }
  return handle;
}

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

struct RunningProgram::Process {
  HANDLE process = nullptr;
  HANDLE output = nullptr;  // the reading end of standard output, when it has one
  // The files of standard input and error, when the options ask for them.
  std::filesystem::path input;
  std::filesystem::path error;

  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    std::error_code ignored;
    for (const auto& file : {input, error}) {
      if (!file.empty()) {
        std::filesystem::remove(file, ignored);
      }
    }
  }
};

RunningProgram::RunningProgram(const std::string& cwd, const std::vector<std::string>& args,
                               const RunOptions& options)
    : process_(std::make_unique<Process>()) {
  if (options.file_size_limit || options.as_nobody || options.umask || options.stop_after_create) {
    throw std::runtime_error(
        "a file-size limit, another user, a mask and a stop are POSIX options");
  }
  const std::string program = options.program.empty() ? program_path() : options.program;
  std::wstring command_line = L"\"" + windows_path(program) + L"\"";
  for (const auto& arg : args) {
    command_line += L" " + quoted(wide(arg));
  }

  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (CreatePipe(&read_end, &write_end, nullptr, 0) == 0) {
    throw std::runtime_error("CreatePipe failed");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (options.input) {
    process_->input = new_temporary_file("input");
    std::ofstream(process_->input, std::ios::binary) << *options.input;
    startup.hStdInput = open_inheritable(process_->input, false);
  } else {
    startup.hStdInput = options.stdin_closed ? nullptr : open_null_input();
  }
  startup.hStdError = nullptr;
  if (options.capture_error) {
    process_->error = new_temporary_file("error");
    startup.hStdError = open_inheritable(process_->error, true);
  }
  switch (options.stdout_mode) {
    case RunOptions::Stdout::pipe:
      startup.hStdOutput = inheritable(write_end);
      break;
    case RunOptions::Stdout::closed:
      startup.hStdOutput = nullptr;
      break;
    case RunOptions::Stdout::full:
      // Nobody reads: every write fails.
      CloseHandle(read_end);
      read_end = nullptr;
      startup.hStdOutput = inheritable(write_end);
      break;
  }
  std::wstring environment = environment_block(options);
  std::wstring directory = windows_path(cwd);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                                      environment.data(), directory.c_str(), &startup, &process);
  const DWORD error = GetLastError();
  CloseHandle(write_end);
  for (HANDLE own : {startup.hStdInput, startup.hStdError}) {
    if (own != nullptr) {
      CloseHandle(own);
    }
  }
  if (started == 0) {
    if (read_end != nullptr) {
      CloseHandle(read_end);
    }
    throw std::runtime_error("CreateProcessW failed with error " + std::to_string(error));
  }
  CloseHandle(process.hThread);
  process_->process = process.hProcess;
  process_->output = read_end;
}

RunningProgram::~RunningProgram() {
  if (process_->process != nullptr) {
    TerminateProcess(process_->process, 1);
    finish();
  }
}

void RunningProgram::send_signal(int /*number*/) const {
  throw std::runtime_error("signals are a POSIX host's");
}

RunResult RunningProgram::finish() {
  RunResult result;
  if (HANDLE output = process_->output; output != nullptr) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
      result.console.append(buffer, got);
    }
    CloseHandle(output);
  }
  HANDLE process = process_->process;
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  process_->process = nullptr;
  process_->output = nullptr;
  result.status = static_cast<int>(status);
  if (!process_->error.empty()) {
    result.error = read_whole(process_->error);
  }
  return result;
}

}  // namespace morvalin::e2e
