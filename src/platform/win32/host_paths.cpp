#include "platform/win32/host_paths.h"

#include <windows.h>

#include <vector>

#include "platform/path_components.h"
#include "platform/win32/code_page.h"
#include "platform/win32/drives.h"

namespace morvalin::win32 {

namespace {

// The prefix of a name that Windows passes to the file system unchanged.
constexpr std::wstring_view verbatim_prefix = L"\\\\?\\";
// The same for a name on a network share ("\\server\share\...").
constexpr std::wstring_view verbatim_share_prefix = L"\\\\?\\UNC\\";
// The prefix of the full name that Windows gives a device.
constexpr std::wstring_view device_prefix = L"\\\\.\\";

bool ends_in_empty_extension(std::wstring_view component) {
  return component.back() == L'.' && component.find_first_not_of(L'.') != std::wstring_view::npos;
}

// A blank at the end of the name part or of the extension: the blanks that
// Windows drops before it looks for a device name.
bool has_trailing_blank(std::wstring_view component) {
  const std::size_t dot = component.find(L'.');
  const std::wstring_view name_part = component.substr(0, dot);
  return component.back() == L' ' || (!name_part.empty() && name_part.back() == L' ');
}

bool exists(const std::wstring& verbatim) {
  return GetFileAttributesW(verbatim.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether Windows makes the ordinary name a device: the full name it gives
// is in the device namespace.
bool is_device(const std::wstring& plain) {
  wchar_t full[MAX_PATH];
  const DWORD size = GetFullPathNameW(plain.c_str(), MAX_PATH, full, nullptr);
  return size > 0 && size < MAX_PATH && std::wstring_view(full, size).starts_with(device_prefix);
}

// The Windows name of the components of a DOS path after its drive, walked
// down from `plain`, the full name of a folder ending in a backslash.
std::wstring name_below(std::wstring plain, std::wstring_view rest) {
  std::wstring_view last;
  for (std::wstring_view component : path_components(rest)) {
    if (plain.back() != L'\\') {
      plain += L'\\';
    }
    if (ends_in_empty_extension(component) &&
        !exists(verbatim_name(plain + std::wstring(component)))) {
      component.remove_suffix(1);
    }
    plain += component;
    last = component;
  }
  if (!last.empty() && !has_trailing_blank(last) && is_device(plain)) {
    return plain;
  }
  return verbatim_name(plain);
}

std::optional<std::wstring> wide_path(std::string_view dos_path) {
  if (dos_path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return wide_from_pc(dos_path);
}

}  // namespace

std::optional<std::wstring> windows_name(std::string_view dos_path) {
  std::optional<std::wstring> wide = wide_path(dos_path);
  // Every shaped path begins with its drive; anything else goes as it is.
  if (!wide || wide->size() < 2 || (*wide)[1] != L':') {
    return wide;
  }
  return name_below(wide->substr(0, 2) + L'\\', std::wstring_view(*wide).substr(2));
}

std::optional<std::wstring> windows_name(std::string_view dos_path, const DriveFolders& folders) {
  std::optional<std::wstring> wide = wide_path(dos_path);
  if (!wide || wide->size() < 2 || (*wide)[1] != L':') {
    return std::nullopt;
  }
  const wchar_t drive = (*wide)[0];
  const std::wstring& folder = drive == L'C' || drive == L'c'   ? folders.c
                               : drive == L'D' || drive == L'd' ? folders.d
                                                                : std::wstring();
  if (folder.empty()) {
    return std::nullopt;
  }
  return name_below(folder, std::wstring_view(*wide).substr(2));
}

std::optional<std::wstring> folder_name(std::string_view folder) {
  std::optional<std::wstring> wide = wide_path(folder);
  if (!wide) {
    return std::nullopt;
  }
  std::wstring full = full_path_name(wide->empty() ? std::wstring(L".") : *wide);
  if (full.empty()) {
    return std::nullopt;
  }
  if (full.back() != L'\\' && full.back() != L'/') {
    full += L'\\';
  }
  return full;
}

std::wstring verbatim_name(std::wstring_view full_name) {
  if (full_name.starts_with(verbatim_prefix) || full_name.starts_with(device_prefix)) {
    return std::wstring(full_name);
  }
  if (full_name.starts_with(L"\\\\")) {
    return std::wstring(verbatim_share_prefix) + std::wstring(full_name.substr(2));
  }
  return std::wstring(verbatim_prefix) + std::wstring(full_name);
}

std::optional<std::wstring> host_name(std::string_view path) {
  std::optional<std::wstring> wide = wide_path(path);
  if (!wide || wide->empty()) {
    return std::nullopt;
  }
  const std::wstring full = full_path_name(*wide);
  if (full.empty()) {
    return std::nullopt;
  }
  return verbatim_name(full);
}

}  // namespace morvalin::win32
