/*
 * Resolves drive and path questions by letting Windows expand a name and then checking the shape
 * of the answer. The calls that return a path go through one grow-and-retry helper, where an empty
 * string means failure. A directory is passed on only if it came back as a letter, a colon and a
 * backslash, and only the part after those is kept.
 */
#include "platform/win32/drives.h"

#include <windows.h>

#include <optional>
#include <string_view>

#include "platform/win32/code_page.h"

namespace morvalin::win32 {

namespace {

char upper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<char>(c - L'a' + 'A') : static_cast<char>(c);
}

bool is_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Asks a path function that fills a buffer for its answer, growing the
// buffer as it says.
template <typename Query>
std::wstring ask(Query query) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = query(static_cast<DWORD>(buffer.size()), buffer.data());
    if (size == 0) {
      return {};
    }
    // On success the size leaves out the closing null, so it is below the buffer's; otherwise it
    // is the room needed, null included. With 260 characters of room, a 259-character path returns
    // 259 and fits, while a 260-character one returns 261 and goes round again.
    if (size < buffer.size()) {
      buffer.resize(size);
      return buffer;
    }
    buffer.resize(size);
  }
}

}  // namespace

char current_drive() {
  const std::wstring cwd =
      ask([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
  if (cwd.size() >= 2 && is_letter(cwd[0]) && cwd[1] == L':') {
    return upper(cwd[0]);
  }
  return '@';
}

Outcome current_directory(char drive, std::string& directory) {
  // The range is tested first because the shift needs a count from 0 to 25: 'C' tests bit 2.
  // Lower-case letters are refused.
  if (drive < 'A' || drive > 'Z' || (GetLogicalDrives() & (1U << (drive - 'A'))) == 0) {
    return Outcome::invalid_drive;
  }
  // "X:" alone is the current directory of drive X.
  const std::wstring full = full_path_name({static_cast<wchar_t>(drive), L':'});
  if (full.size() < 3 || upper(full[0]) != drive || full[1] != L':' || full[2] != L'\\') {
    return Outcome::invalid_drive;
  }
  std::wstring_view path(full);
  path.remove_prefix(3);
  if (!path.empty() && path.back() == L'\\') {
    path.remove_suffix(1);
  }
  std::optional<std::string> pc = pc_from_wide_exactly(path);
  if (!pc) {
    return Outcome::invalid_drive;
  }
  directory = std::move(*pc);
  return Outcome::ok;
}

std::wstring full_path_name(const std::wstring& path) {
  return ask([&](DWORD size, wchar_t* buffer) {
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
}

}  // namespace morvalin::win32
