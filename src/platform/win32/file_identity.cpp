/*
 * Identifies files by what an open handle reports, so that a name can be checked against a file
 * seen earlier. A description is taken from a handle, and a name is later opened without following
 * links and its description compared with the first.
 */
#include "platform/win32/file_identity.h"

namespace morvalin::win32 {

std::optional<BY_HANDLE_FILE_INFORMATION> file_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION own{};
  if (GetFileInformationByHandle(file, &own) == 0) {
    return std::nullopt;
  }
  return own;
}

std::optional<BY_HANDLE_FILE_INFORMATION> linked_file(HANDLE file) {
  std::optional<BY_HANDLE_FILE_INFORMATION> own = file_of(file);
  FILE_STANDARD_INFO standard{};
  // The second query runs only when the first succeeded and a link remains. A failure of either
  // gives none, just as a deleted file does.
  if (!own || own->nNumberOfLinks == 0 ||
      GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) == 0 ||
      standard.DeletePending != FALSE) {
    return std::nullopt;
  }
  return own;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other) {
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

HANDLE open_entry(const std::wstring& name, DWORD access) {
  // Without FILE_FLAG_BACKUP_SEMANTICS this does not open directories, so a directory that has
  // taken the name counts as not openable.
  return CreateFileW(name.c_str(), access, no_sharing_restriction, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool is_file(HANDLE entry, const BY_HANDLE_FILE_INFORMATION& own) {
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = file_of(entry);
  // A link opened this way reports its own attributes, so the reparse bit shows that the name
  // holds a link and not the file.
  return info && (info->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         same_file(*info, own);
}

bool leads_to(const std::wstring& name, const BY_HANDLE_FILE_INFORMATION& own) {
  HANDLE named = open_entry(name, FILE_READ_ATTRIBUTES);
  if (named == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool same = is_file(named, own);
  CloseHandle(named);
  return same;
}

}  // namespace morvalin::win32
