#pragma once

// Text between the PC character set (code page 437), in which the program
// keeps every name, and the UTF-16 of the Windows API.

#include <optional>
#include <string>
#include <string_view>

namespace morvalin::win32 {

// The byte that stands for a character with no form in code page 437: the
// substitute character, a control byte that no file name may hold.
constexpr char no_form = '\x1A';

// The UTF-16 form of bytes of the PC character set; none when a byte has no
// such form.
std::optional<std::wstring> wide_from_pc(std::string_view bytes);

// The bytes of the PC character set for UTF-16 text, each character with no
// form there replaced by no_form.
std::string pc_from_wide(std::wstring_view text);

// The same, or none when any character has no form in code page 437.
std::optional<std::string> pc_from_wide_exactly(std::wstring_view text);

}  // namespace morvalin::win32
