/*
 * Cuts host paths into folder and name, identifies folders, sets up the files of a conversion and
 * looks up single entries, all through the Windows API. Paths come in as bytes and are turned into
 * UTF-16 before any system call; a path that cannot be turned ends the call early or leaves its
 * drive empty. HostFolders has no fields of its own, so its calls depend on no order among
 * themselves.
 */
#include "platform/win32/batch_folders.h"

#include <windows.h>

#include <cstdint>
#include <optional>

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/host_files.h"
#include "platform/win32/host_paths.h"

namespace morvalin::win32 {

namespace {

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

Outcome failure(DWORD code, Step step, HostError& error) {
  error = host_error_of(code);
  return outcome_of(code, step);
}

}  // namespace

// The two parts joined give the path again, which HostBatchProcess::expand relies on.
// "C:\IN\A.TXT" has its last separator at 5, so the cut is 6: "C:\IN\" and "A.TXT". "IN\" leaves
// an empty name.
SplitPath split_host_path(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string_view::npos) {
    ++cut;
  } else if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
    cut = 2;
  } else {
    cut = 0;
  }
  return SplitPath{std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

// An empty folder means the current one. `key` is written only on success.
Outcome HostFolders::identify(std::string_view folder, FolderKey& key, HostError& error) {
  // The path as it is, so that a file it names is opened as the file.
  const std::optional<std::wstring> name = host_name(folder.empty() ? "." : folder);
  if (!name) {
    return failure(ERROR_INVALID_NAME, Step::open, error);
  }
  // Folders open only with backup semantics; reading attributes needs no
  // right of the folder's own.
  HANDLE opened = CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES, no_sharing_restriction, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return failure(GetLastError(), Step::open, error);
  }
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = file_of(opened);
  // Read before CloseHandle, which may overwrite the thread's last error.
  const DWORD code = info ? ERROR_SUCCESS : GetLastError();
  CloseHandle(opened);
  if (!info) {
    return failure(code, Step::transfer, error);
  }
  // Backup semantics open plain files as well, so the attribute decides.
  if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return failure(ERROR_DIRECTORY, Step::open, error);
  }
  key.device = info->dwVolumeSerialNumber;
  // Widened before the shift, since shifting 32 bits by 32 is undefined. High 1 and low 2 give
  // 0x100000002.
  key.index = (std::uint64_t{info->nFileIndexHigh} << 32) | info->nFileIndexLow;
  error = {};
  return Outcome::ok;
}

std::unique_ptr<ConversionFiles> HostFolders::files_for(std::string_view input_folder,
                                                        std::string_view output_folder) {
  // A folder Windows makes no full name of leaves its drive out: the
  // conversion then fails at its first name.
  DriveFolders folders;
  folders.c = folder_name(input_folder).value_or(std::wstring());
  if (!output_folder.empty()) {
    folders.d = folder_name(output_folder).value_or(std::wstring());
  }
  return std::make_unique<HostFiles>(std::move(folders));
}

// Outcome::ok with `found` empty means that the folder has no such entry.
Outcome HostFolders::find_entry(std::string_view folder, std::string_view name,
                                std::string& found) {
  found.clear();
  // A wildcard or a separator is in no entry's name.
  if (name.empty() || name.find_first_of("*?\\/") != std::string_view::npos) {
    return Outcome::ok;
  }
  const std::optional<std::wstring> full = folder_name(folder);
  const std::optional<std::wstring> wide = wide_from_pc(name);
  // A zero byte would end the name early at c_str(): "A\0B" would look for "A".
  if (!full || !wide || name.find('\0') != std::string_view::npos) {
    return Outcome::path_not_found;
  }
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(verbatim_name(*full + *wide).c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? Outcome::ok : outcome_of(code, Step::open);
  }
  FindClose(search);
  // The search matches short names too, so the long name given back may differ from the one asked
  // for.
  found = pc_from_wide(entry.cFileName);
  return Outcome::ok;
}

}  // namespace morvalin::win32
