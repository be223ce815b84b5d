#include "platform/win32/host_paths.h"

#include <windows.h>

#include <vector>

#include "platform/path_components.h"
#include "platform/win32/code_page.h"

namespace morvalin::win32 {

namespace {

// The prefix of a name that Windows passes to the file system unchanged.
constexpr std::wstring_view verbatim_prefix = L"\\\\?\\";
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

}  // namespace

std::optional<std::wstring> windows_name(std::string_view dos_path) {
  if (dos_path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::wstring> wide = wide_from_pc(dos_path);
  // Every shaped path begins with its drive; anything else goes as it is.
  if (!wide || wide->size() < 2 || (*wide)[1] != L':') {
    return wide;
  }
  std::wstring plain = wide->substr(0, 2) + L'\\';
  std::wstring_view last;
  for (std::wstring_view component : path_components(std::wstring_view(*wide).substr(2))) {
    if (plain.back() != L'\\') {
      plain += L'\\';
    }
    if (ends_in_empty_extension(component) &&
        !exists(std::wstring(verbatim_prefix) + plain + std::wstring(component))) {
      component.remove_suffix(1);
    }
    plain += component;
    last = component;
  }
  if (!last.empty() && !has_trailing_blank(last) && is_device(plain)) {
    return plain;
  }
  return std::wstring(verbatim_prefix) + plain;
}

}  // namespace morvalin::win32
