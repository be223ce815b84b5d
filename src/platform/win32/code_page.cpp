/*
 * Converts text between code page 437 bytes and UTF-16 with paired Windows calls, the first
 * measuring the result and the second filling a string of that size. Both conversions from UTF-16
 * go through one helper that also records whether a character was replaced; one ignores that
 * record, the other returns none because of it.
 */
#include "platform/win32/code_page.h"

#include <windows.h>

namespace morvalin::win32 {

namespace {

constexpr UINT pc_code_page = 437;

struct Converted {
  std::string bytes;
  bool exact = true;
};

Converted convert(std::wstring_view text) {
  Converted out;
  // The API fails on a length of zero, so without this return empty text would come back as
  // inexact.
  if (text.empty()) {
    return out;
  }
  const char substitute[2] = {no_form, '\0'};
  BOOL substituted = FALSE;
  const int length = static_cast<int>(text.size());
  // No best fit: a character is either in the code page or has no form.
  const int size = WideCharToMultiByte(pc_code_page, WC_NO_BEST_FIT_CHARS, text.data(), length,
                                       nullptr, 0, substitute, &substituted);
  // A failed conversion still yields one no_form per UTF-16 unit: three units give three bytes,
  // marked inexact.
  if (size <= 0) {
    out.bytes.assign(text.size(), no_form);
    out.exact = false;
    return out;
  }
  out.bytes.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(pc_code_page, WC_NO_BEST_FIT_CHARS, text.data(), length, out.bytes.data(),
                      size, substitute, &substituted);
  out.exact = substituted == FALSE;
  return out;
}

}  // namespace

std::optional<std::wstring> wide_from_pc(std::string_view bytes) {
  if (bytes.empty()) {
    return std::wstring();
  }
  const int length = static_cast<int>(bytes.size());
  const int size =
      MultiByteToWideChar(pc_code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  // MB_ERR_INVALID_CHARS makes a byte without a mapping fail the measuring call, which ends here
  // as none.
  if (size <= 0) {
    return std::nullopt;
  }
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(pc_code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, out.data(), size);
  return out;
}

std::string pc_from_wide(std::wstring_view text) {
  return convert(text).bytes;
}

std::optional<std::string> pc_from_wide_exactly(std::wstring_view text) {
  Converted out = convert(text);
  if (!out.exact) {
    return std::nullopt;
  }
  return std::move(out.bytes);
}

}  // namespace morvalin::win32
