#pragma once

// Files told apart by what they are, not by their names: the volume serial
// number and file index of the file a handle holds, and whether a name
// leads to that file without following a reparse point.

#include <windows.h>

#include <optional>
#include <string>

namespace morvalin::win32 {

// Every other opening of a file may read, write and delete it.
constexpr DWORD no_sharing_restriction = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the system says of the file a handle holds; none when it says nothing.
std::optional<BY_HANDLE_FILE_INFORMATION> file_of(HANDLE file);

// The same, only while the file still has a link and is not to be deleted.
std::optional<BY_HANDLE_FILE_INFORMATION> linked_file(HANDLE file);

// Whether two descriptions are of one file (the same volume serial number
// and file index).
bool same_file(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other);

// The entry a Windows name leads to, itself and not what a reparse point at
// it leads to, opened for `access`; INVALID_HANDLE_VALUE when it cannot be.
HANDLE open_entry(const std::wstring& name, DWORD access);

// Whether an entry opened by open_entry is the file `own` describes, reached
// without a reparse point.
bool is_file(HANDLE entry, const BY_HANDLE_FILE_INFORMATION& own);

// Whether a Windows name leads, without following a reparse point, to the
// file `own` describes.
bool leads_to(const std::wstring& name, const BY_HANDLE_FILE_INFORMATION& own);

}  // namespace morvalin::win32
