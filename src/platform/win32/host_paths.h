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
//
// In a conversion of a batch, drives C and D stand for folders of the host
// (DriveFolders): "C:\NAME" is the entry NAME of the input's folder, the
// rest of the path walked down from there in the same way. The folders
// themselves are host paths as the user gave them, and Windows makes its
// full names of them as it makes them of any path typed at its prompt.

#include <optional>
#include <string>
#include <string_view>

namespace morvalin::win32 {

// The Windows name of a full DOS path ("C:\DIR\NAME.EXT") in the PC character
// set; none when the path holds a NUL or a byte with no form in UTF-16.
std::optional<std::wstring> windows_name(std::string_view dos_path);

// The folders that drives C and D stand for: full Windows names, each ending
// in a backslash; empty for a drive that stands for none.
struct DriveFolders {
  std::wstring c;
  std::wstring d;
};

// The Windows name of a full DOS path on drive C or D of `folders`; none
// for another drive, or as above.
std::optional<std::wstring> windows_name(std::string_view dos_path, const DriveFolders& folders);

// The full Windows name of a host folder in the PC character set ("" the
// working folder, "X:" the current directory of drive X), ending in a
// backslash; none when Windows makes no full name of it.
std::optional<std::wstring> folder_name(std::string_view folder);

// The name that reaches the file system exactly as given, of any length,
// for a full Windows name: the extended-length form ("\\?\C:\...",
// "\\?\UNC\server\share\...") or the name itself when it is one already.
std::wstring verbatim_name(std::wstring_view full_name);

// The verbatim name of a host path in the PC character set, relative to the
// working folder; none when Windows makes no full name of it.
std::optional<std::wstring> host_name(std::string_view path);

}  // namespace morvalin::win32
