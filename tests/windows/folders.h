#pragma once

// Folders for the tests of the Windows host: the process's working folder
// changed for the life of an object, for what a path without a folder (or
// with a drive alone) names; and a folder whose full name is longer than the
// system's ordinary limit of MAX_PATH characters.

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace morvalin::windows_tests {

class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& path) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingFolder() { std::filesystem::current_path(before_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// Folders inside one another below `parent`, until the innermost one's name
// is longer than MAX_PATH; made and removed by their verbatim names, which
// the scratch folder's own removal does not use.
class LongFolder {
 public:
  explicit LongFolder(const std::string& parent) : path_(parent) {
    const std::wstring name(name_length, L'f');
    top_ = L"\\\\?\\" + std::filesystem::path(parent).make_preferred().wstring() + L"\\" + name;
    std::wstring deep = top_;
    made_ = CreateDirectoryW(deep.c_str(), nullptr) != 0;
    path_ += "\\" + std::string(name_length, 'f');
    while (made_ && path_.size() <= MAX_PATH) {
      deep += L"\\" + name;
      path_ += "\\" + std::string(name_length, 'f');
      made_ = CreateDirectoryW(deep.c_str(), nullptr) != 0;
    }
  }
  ~LongFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(top_, ignored);
  }
  LongFolder(const LongFolder&) = delete;
  LongFolder& operator=(const LongFolder&) = delete;

  // The folder's path in its ordinary form; empty when it could not be made.
  [[nodiscard]] std::string path() const { return made_ ? path_ : std::string(); }

 private:
  static constexpr std::size_t name_length = 40;
  std::wstring top_;
  std::string path_;
  bool made_ = false;
};

}  // namespace morvalin::windows_tests
