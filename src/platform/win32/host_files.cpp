#include "platform/win32/host_files.h"

#include <optional>

#include "platform/win32/drives.h"
#include "platform/win32/errors.h"
#include "platform/win32/host_paths.h"

namespace morvalin::win32 {

namespace {

// Handle numbers start above those of the standard streams, as on DOS.
constexpr Handle first_handle = 5;

constexpr DWORD no_sharing_restriction = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Outcome last_error(Step step) {
  return outcome_of(GetLastError(), step);
}

bool is_disk_file(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

char HostFiles::current_drive() {
  return win32::current_drive();
}

Outcome HostFiles::current_directory(char drive, std::string& directory) {
  return win32::current_directory(drive, directory);
}

Outcome HostFiles::open_serial(int /*port*/, std::string_view /*settings*/, Handle& /*handle*/) {
  return Outcome::unknown_unit;
}

HostFiles::~HostFiles() {
  restore_console_modes();
  for (const Open& entry : open_) {
    if (entry.handle != INVALID_HANDLE_VALUE) {
      CloseHandle(entry.handle);
    }
  }
}

Handle HostFiles::add(HANDLE handle) {
  const std::lock_guard lock(modes_);
  for (std::size_t i = 0; i < open_.size(); ++i) {
    if (open_[i].handle == INVALID_HANDLE_VALUE) {
      open_[i] = Open{handle};
      return first_handle + static_cast<Handle>(i);
    }
  }
  open_.push_back(Open{handle});
  return first_handle + static_cast<Handle>(open_.size() - 1);
}

HANDLE HostFiles::find(Handle handle) const {
  if (handle < first_handle || static_cast<std::size_t>(handle - first_handle) >= open_.size()) {
    return INVALID_HANDLE_VALUE;
  }
  return open_[static_cast<std::size_t>(handle - first_handle)].handle;
}

Outcome HostFiles::open(std::string_view path, OpenAccess access, Handle& handle) {
  const std::optional<std::wstring> name = windows_name(path);
  if (!name) {
    return Outcome::file_not_found;
  }
  if (access == OpenAccess::write) {
    if (auto created = created_.find(std::string(path)); created != created_.end()) {
      return reopen_created(created->second, *name, handle);
    }
  }
  const DWORD rights = access == OpenAccess::read ? GENERIC_READ : GENERIC_WRITE;
  HANDLE file = CreateFileW(name->c_str(), rights, no_sharing_restriction, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return last_error(Step::open);
  }
  handle = add(file);
  return Outcome::ok;
}

Outcome HostFiles::create(std::string_view path, CreateMode mode, Handle& handle) {
  const std::optional<std::wstring> name = windows_name(path);
  if (!name) {
    return Outcome::file_not_found;
  }
  const bool replace = mode == CreateMode::replace;
  HANDLE file = CreateFileW(name->c_str(), GENERIC_WRITE, no_sharing_restriction, nullptr,
                            replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return last_error(replace ? Step::create : Step::create_new);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (is_disk_file(file) && GetFileInformationByHandle(file, &info) != 0) {
    created_.insert_or_assign(std::string(path), Created{*name, info.dwVolumeSerialNumber,
                                                         info.nFileIndexHigh, info.nFileIndexLow});
  }
  handle = add(file);
  return Outcome::ok;
}

Outcome HostFiles::reopen_created(const Created& created, const std::wstring& path,
                                  Handle& handle) {
  // Whatever else has taken the name since (a link, another file moved onto
  // it) is left as it is: the name is opened without following a reparse
  // point, and only the file the create made is taken.
  if (path != created.path) {
    return Outcome::access_denied;
  }
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, no_sharing_restriction, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return last_error(Step::open);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool same = GetFileInformationByHandle(file, &info) != 0 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                    info.dwVolumeSerialNumber == created.volume &&
                    info.nFileIndexHigh == created.index_high &&
                    info.nFileIndexLow == created.index_low;
  if (!same) {
    CloseHandle(file);
    return Outcome::access_denied;
  }
  handle = add(file);
  return Outcome::ok;
}

Outcome HostFiles::read(Handle handle, char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  HANDLE file = find(handle);
  DWORD got = 0;
  if (ReadFile(file, buffer, static_cast<DWORD>(size), &got, nullptr) == 0) {
    const DWORD error = GetLastError();
    // The other end of a pipe has gone: the end of the data.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      return Outcome::ok;
    }
    return outcome_of(error, Step::transfer);
  }
  count = got;
  return Outcome::ok;
}

Outcome HostFiles::write(Handle handle, const char* data, std::size_t size, std::size_t& count) {
  HANDLE file = find(handle);
  std::size_t taken = 0;
  while (taken < size) {
    DWORD put = 0;
    if (WriteFile(file, data + taken, static_cast<DWORD>(size - taken), &put, nullptr) == 0) {
      const DWORD error = GetLastError();
      // A full disk: the write falls short.
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        break;
      }
      count = taken;
      return outcome_of(error, Step::transfer);
    }
    if (put == 0) {
      break;
    }
    taken += put;
  }
  count = taken;
  return Outcome::ok;
}

Outcome HostFiles::truncate(Handle handle) {
  HANDLE file = find(handle);
  // A device or a pipe holds nothing to cut.
  if (!is_disk_file(file)) {
    return GetLastError() == ERROR_INVALID_HANDLE ? Outcome::general_failure : Outcome::ok;
  }
  LARGE_INTEGER start{};
  if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file) == 0) {
    return last_error(Step::transfer);
  }
  return Outcome::ok;
}

Outcome HostFiles::close(Handle handle) {
  if (find(handle) == INVALID_HANDLE_VALUE) {
    return Outcome::general_failure;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  {
    const std::lock_guard lock(modes_);
    Open& entry = open_[static_cast<std::size_t>(handle - first_handle)];
    if (entry.mode_saved) {
      SetConsoleMode(entry.handle, entry.saved_mode);
      entry.mode_saved = false;
    }
    file = entry.handle;
    entry.handle = INVALID_HANDLE_VALUE;
  }
  if (CloseHandle(file) == 0) {
    return last_error(Step::close);
  }
  return Outcome::ok;
}

Outcome HostFiles::is_character_device(Handle handle, bool& device) {
  const DWORD type = GetFileType(find(handle));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return last_error(Step::transfer);
  }
  device = type == FILE_TYPE_CHAR;
  return Outcome::ok;
}

Outcome HostFiles::set_raw_mode(Handle handle) {
  HANDLE file = find(handle);
  DWORD mode = 0;
  // Only the console's input has a mode that changes bytes (line editing and
  // echo); output to the console and other devices are raw already.
  if (GetConsoleMode(file, &mode) == 0 || (mode & ENABLE_LINE_INPUT) == 0) {
    return Outcome::ok;
  }
  const std::lock_guard lock(modes_);
  Open& entry = open_[static_cast<std::size_t>(handle - first_handle)];
  if (!entry.mode_saved) {
    entry.saved_mode = mode;
    entry.mode_saved = true;
  }
  if (SetConsoleMode(file, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) ==
      0) {
    return last_error(Step::transfer);
  }
  return Outcome::ok;
}

Outcome HostFiles::open_keyboard(Handle& handle) {
  // Writing is asked for too: changing the input's mode needs it.
  HANDLE input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    // No console to read from.
    return Outcome::unknown_unit;
  }
  handle = add(input);
  return Outcome::ok;
}

void HostFiles::restore_console_modes() {
  const std::lock_guard lock(modes_);
  for (Open& entry : open_) {
    if (entry.mode_saved) {
      SetConsoleMode(entry.handle, entry.saved_mode);
      entry.mode_saved = false;
    }
  }
}

}  // namespace morvalin::win32
