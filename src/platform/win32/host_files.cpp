#include "platform/win32/host_files.h"

#include <new>
#include <utility>

#include "platform/win32/drives.h"
#include "platform/win32/file_identity.h"

namespace morvalin::win32 {

namespace {

// Handle numbers start above those of the standard streams, as on DOS.
constexpr Handle first_handle = 5;

bool is_disk_file(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_DISK;
}

bool is_drive(char drive, char letter) {
  return drive == letter || drive == letter - 'A' + 'a';
}

}  // namespace

HostFiles::HostFiles(DriveFolders folders) : folders_(std::move(folders)) {}

char HostFiles::current_drive() {
  return folders_ ? 'C' : win32::current_drive();
}

Outcome HostFiles::current_directory(char drive, std::string& directory) {
  if (!folders_) {
    return win32::current_directory(drive, directory);
  }
  if ((is_drive(drive, 'C') && !folders_->c.empty()) ||
      (is_drive(drive, 'D') && !folders_->d.empty())) {
    directory.clear();
    return Outcome::ok;
  }
  return own_failure(Outcome::invalid_drive);
}

std::optional<std::wstring> HostFiles::name_of(std::string_view path) const {
  return folders_ ? windows_name(path, *folders_) : windows_name(path);
}

Outcome HostFiles::host_failure(DWORD error, Step step) {
  last_error_ = error;
  return outcome_of(error, step);
}

Outcome HostFiles::own_failure(Outcome outcome) {
  last_error_ = ERROR_SUCCESS;
  return outcome;
}

HostError HostFiles::last_host_error() {
  return host_error_of(last_error_);
}

Outcome HostFiles::open_serial(int /*port*/, std::string_view /*settings*/, Handle& /*handle*/) {
  return own_failure(Outcome::unknown_unit);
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
  if (spare_ >= 0 && access == OpenAccess::write && created_.at(spare_).path == path) {
    created_.at(spare_).reused = true;
    handle = spare_;
    spare_ = -1;
    return Outcome::ok;
  }
  close_spare();
  const std::optional<std::wstring> name = name_of(path);
  if (!name) {
    return own_failure(Outcome::file_not_found);
  }
  const DWORD rights = access == OpenAccess::read ? GENERIC_READ : GENERIC_WRITE;
  HANDLE file = CreateFileW(name->c_str(), rights, no_sharing_restriction, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return host_failure(Step::open);
  }
  handle = add(file);
  return Outcome::ok;
}

Outcome HostFiles::create(std::string_view path, CreateMode mode, Handle& handle) {
  close_spare();
  const std::optional<std::wstring> name = name_of(path);
  if (!name) {
    return own_failure(Outcome::file_not_found);
  }
  // The room to remember the new file is made before the file, so that no
  // file is made that could not be removed again.
  Made made;
  try {
    made.name = *name;
    made_.reserve(made_.size() + 1);
  } catch (const std::bad_alloc&) {
    return own_failure(Outcome::insufficient_memory);
  }
  const bool replace = mode == CreateMode::replace;
  // Its attributes are read at its close, to check its name.
  HANDLE file =
      CreateFileW(name->c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, no_sharing_restriction,
                  nullptr, replace ? CREATE_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return host_failure(replace ? Step::create : Step::create_new);
  }
  // A replace that found a file made none.
  const bool made_new = !replace || GetLastError() != ERROR_ALREADY_EXISTS;
  const bool disk_file = is_disk_file(file);
  if (disk_file && made_new) {
    if (const std::optional<BY_HANDLE_FILE_INFORMATION> own = file_of(file)) {
      made.file = *own;
      made_.push_back(std::move(made));
    }
  }
  handle = add(file);
  if (disk_file) {
    // Without memory to remember it, the new file is not handed out: its
    // handle is closed, not left open for the rest of the run.
    try {
      created_.insert_or_assign(handle, Created{std::string(path), *name});
    } catch (const std::bad_alloc&) {
      CloseHandle(remove(handle));
      return own_failure(Outcome::insufficient_memory);
    }
  }
  return Outcome::ok;
}

void HostFiles::close_spare() {
  if (spare_ < 0) {
    return;
  }
  created_.erase(spare_);
  CloseHandle(remove(spare_));
  spare_ = -1;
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
    return host_failure(error, Step::transfer);
  }
  count = got;
  return Outcome::ok;
}

Outcome HostFiles::write(Handle handle, const char* data, std::size_t size, std::size_t& count) {
  HANDLE file = find(handle);
  std::size_t written = 0;
  while (written < size) {
    DWORD put = 0;
    if (WriteFile(file, data + written, static_cast<DWORD>(size - written), &put, nullptr) == 0) {
      const DWORD error = GetLastError();
      // A full disk: the write falls short.
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        last_error_ = error;
        break;
      }
      count = written;
      return host_failure(error, Step::transfer);
    }
    if (put == 0) {
      break;
    }
    written += put;
  }
  count = written;
  return Outcome::ok;
}

Outcome HostFiles::truncate(Handle handle) {
  HANDLE file = find(handle);
  // A device or a pipe holds nothing to cut.
  if (!is_disk_file(file)) {
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_HANDLE ? host_failure(error, Step::transfer) : Outcome::ok;
  }
  LARGE_INTEGER start{};
  if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file) == 0) {
    return host_failure(Step::transfer);
  }
  return Outcome::ok;
}

HANDLE HostFiles::remove(Handle handle) {
  const std::lock_guard lock(modes_);
  Open& entry = open_[static_cast<std::size_t>(handle - first_handle)];
  if (entry.mode_saved) {
    SetConsoleMode(entry.handle, entry.saved_mode);
    entry.mode_saved = false;
  }
  HANDLE file = entry.handle;
  entry.handle = INVALID_HANDLE_VALUE;
  return file;
}

Outcome HostFiles::close(Handle handle) {
  close_spare();
  HANDLE file = find(handle);
  if (file == INVALID_HANDLE_VALUE) {
    return own_failure(Outcome::general_failure);
  }
  std::wstring name;
  std::optional<BY_HANDLE_FILE_INFORMATION> own;
  bool named = true;
  if (auto created = created_.find(handle); created != created_.end()) {
    if (!created->second.reused) {
      spare_ = handle;
      return Outcome::ok;
    }
    // Checked while the handle still holds the file, so that no file made
    // after it can pass for it.
    name = created->second.name;
    own = linked_file(file);
    named = own && leads_to(name, *own);
    created_.erase(created);
  }
  if (CloseHandle(remove(handle)) == 0) {
    return host_failure(Step::close);
  }
  // A name deleted while the file was open goes only now, at its last close
  // (not every host reports such a file as to be deleted): the name is
  // looked at once more.
  if (own && named) {
    named = leads_to(name, *own);
  }
  return named ? Outcome::ok : own_failure(Outcome::access_denied);
}

Outcome HostFiles::remove_created() {
  close_spare();
  Outcome outcome = Outcome::ok;
  const auto failed = [&](Outcome failure) {
    if (outcome == Outcome::ok) {
      outcome = failure;
    }
  };
  for (const Made& made : made_) {
    HANDLE entry = open_entry(made.name, DELETE | FILE_READ_ATTRIBUTES);
    if (entry == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // Nothing has the name any more: nothing to remove.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        failed(host_failure(error, Step::open));
      }
      continue;
    }
    if (is_file(entry, made.file)) {
      FILE_DISPOSITION_INFO disposition{TRUE};
      if (SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                     sizeof disposition) == 0) {
        failed(host_failure(Step::transfer));
      }
    }
    CloseHandle(entry);
  }
  made_.clear();
  return outcome;
}

Outcome HostFiles::is_character_device(Handle handle, bool& device) {
  const DWORD type = GetFileType(find(handle));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return host_failure(Step::transfer);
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
    return host_failure(Step::transfer);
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
    last_error_ = GetLastError();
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
