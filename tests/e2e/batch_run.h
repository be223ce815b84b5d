#pragma once

// What the tests of morvalin-batch share: the batch run in a scratch folder
// with its standard output and error kept whole, the host's texts for the
// errors the tests bring about, and display files with the text morvalin
// makes of them.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

#include "e2e/program.h"

namespace morvalin::e2e {

using Files = std::map<std::string, std::string>;

// Runs morvalin-batch with the arguments in `cwd`, standard error kept.
inline RunResult run_batch(const std::string& cwd, const std::vector<std::string>& args,
                           RunOptions options = {}) {
  options.program = batch_program_path();
  options.capture_error = true;
  return run_program(cwd, args, options);
}

// The files in the folder are `expected`, names and bytes; a difference is
// told by name and size, not by the whole of the files.
inline ::testing::AssertionResult same_files(const Files& got, const Files& expected) {
  std::string differences;
  for (const auto& [name, bytes] : expected) {
    const auto it = got.find(name);
    if (it == got.end()) {
      differences += "missing: " + name + "\n";
    } else if (it->second != bytes) {
      differences += "other bytes: " + name + " (" + std::to_string(it->second.size()) +
                     " bytes, expected " + std::to_string(bytes.size()) + ")\n";
    }
  }
  for (const auto& [name, bytes] : got) {
    if (expected.count(name) == 0) {
      differences += "not expected: " + name + " (" + std::to_string(bytes.size()) + " bytes)\n";
    }
  }
  if (differences.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << differences;
}

// The lines after a usage error.
inline std::string usage_error(const std::string& message) {
  return "morvalin-batch: " + message + "\nTry 'morvalin-batch --help' for more information.\n";
}

// The host's own texts for a name that leads to nothing and for a path
// through a file, as the host words them.
namespace reason {
#ifdef _WIN32
inline std::string of(DWORD error) {
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out(text != nullptr ? text : "", size);
  LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}
inline std::string no_such_file() {
  return of(ERROR_FILE_NOT_FOUND);
}
#else
inline std::string no_such_file() {
  return std::strerror(ENOENT);
}
inline std::string not_a_folder() {
  return std::strerror(ENOTDIR);
}
inline std::string permission_denied() {
  return std::strerror(EACCES);
}
#endif
}  // namespace reason

// A display file with PCBoard codes, and what morvalin makes of it.
struct Display {
  std::string input;
  std::string output;
};

// `count` lines of text, each with a code or two in it, the n-th line
// telling its number and `tag`.
inline Display display_lines(const std::string& tag, int count) {
  Display display;
  for (int n = 0; n < count; ++n) {
    const std::string text = tag + " line " + std::to_string(n);
    display.input += "@X1F" + text + "@X07 end\r\n";
    display.output += text + " end\r\n";
  }
  return display;
}

}  // namespace morvalin::e2e
