#pragma once

// DOS paths as Windows names. A shaped DOS path reaches the file system
// exactly as shaped: it is given as an extended-length name ("\\?\C:\..."),
// which Windows neither trims nor normalises, so a blank or a dot at the end
// of a component stays part of the name, as on Linux. The shaping's own rule
// stays: a component that ends in one dot (an empty extension) names the
// entry without the dot, unless an entry bears the name with its dot.
//
// A last component that is one of Windows's device names (NUL, CON, COM1,
// NUL.TXT, in any folder) is given in the ordinary form, so that Windows
// opens its device as ever; a name with a blank at the end of its name part
// or extension ("NUL ", "CON .TXT") is no device but a name like any other.

#include <optional>
#include <string>
#include <string_view>

namespace morvalin::win32 {

// The Windows name of a full DOS path ("C:\DIR\NAME.EXT") in the PC character
// set; none when the path holds a NUL or a byte with no form in UTF-16.
std::optional<std::wstring> windows_name(std::string_view dos_path);

}  // namespace morvalin::win32
