#pragma once

// Drives and their current directories as Windows keeps them: the process's
// current directory names the current drive, and every other drive has the
// current directory that the environment variable "=X:" holds for it (the
// root when there is none).

#include <string>
#include <string_view>

#include "platform/outcome.h"

namespace morvalin::win32 {

// The letter of the drive of the process's current directory; '@', a letter
// that names no drive, when the current directory is on no drive (a network
// path).
char current_drive();

// The current directory of a drive in the PC character set, without drive and
// leading backslash; invalid_drive when the drive does not exist or its
// directory has a character with no form in that character set.
Outcome current_directory(char drive, std::string& directory);

// The full name Windows makes of a path, from the current directory of its
// drive when it is relative; empty when it makes none.
std::wstring full_path_name(const std::wstring& path);

}  // namespace morvalin::win32
