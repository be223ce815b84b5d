#include "platform/posix/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "platform/posix/ending_signals.h"
#include "platform/posix/host_errors.h"
#include "platform/posix/host_paths.h"

namespace morvalin::posix {

namespace {

// Finishes an open made with O_NONBLOCK (so that a FIFO does not wait for its
// other end): blocking transfers from here on, and no directories.
Outcome finish_open(int fd, Step step, Handle& handle) {
  const int flags = fcntl(fd, F_GETFL);
  struct stat info {};
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 || fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return outcome_of(error, step);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return outcome_of(EISDIR, step);  // access_denied, with the host's word for it
  }
  handle = fd;
  return Outcome::ok;
}

// The settings of a terminal that passes every byte as it comes.
void make_raw(termios& settings) {
  settings.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

}  // namespace

HostFiles::HostFiles(FolderIndex& index, DriveRoot input, std::optional<DriveRoot> output)
    : paths_(index, std::move(input), std::move(output)), conversion_(true) {}

Outcome HostFiles::current_directory(char drive, std::string& directory) {
  if (conversion_) {
    if (!paths_.rooted(drive)) {
      return Outcome::invalid_drive;
    }
    directory.clear();
    return Outcome::ok;
  }
  if (drive != 'C') {
    return Outcome::invalid_drive;
  }
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return Outcome::invalid_drive;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string_view cwd(buffer.data());
  if (!cwd.empty() && cwd.front() == '/') {
    cwd.remove_prefix(1);
  }
  directory.assign(cwd);
  for (char& c : directory) {
    if (c == '/') {
      c = '\\';
    }
  }
  return Outcome::ok;
}

HostFiles::~HostFiles() {
  restore_terminals();
  close_spare();
}

Outcome HostFiles::open(std::string_view path, OpenAccess access, Handle& handle) {
  if (spare_ >= 0 && access == OpenAccess::write && created_.at(spare_).path == path) {
    created_.at(spare_).reused = true;
    handle = spare_;
    spare_ = -1;
    return Outcome::ok;
  }
  close_spare();
  HostPath target;
  if (Outcome outcome = paths_.resolve(path, target); outcome != Outcome::ok) {
    return outcome;
  }
  if (!target.exists) {
    return Outcome::file_not_found;
  }
  const int mode = access == OpenAccess::read ? O_RDONLY : O_WRONLY;
  const int fd = open_retrying(target.path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return outcome_of(errno, Step::open);
  }
  return finish_open(fd, Step::open, handle);
}

Outcome HostFiles::create(std::string_view path, CreateMode mode, Handle& handle) {
  close_spare();
  HostPath target;
  if (Outcome outcome = paths_.resolve(path, target); outcome != Outcome::ok) {
    return outcome;
  }
  const bool replace = mode == CreateMode::replace;
  const Step step = replace ? Step::create : Step::create_new;
  // An existing entry of another case is the one taken over, or the one that
  // makes an exclusive create fail.
  const int flags =
      O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_EXCL) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = open_retrying(target.path.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    // Made by another process since the folder was listed: now it is known.
    if (error == EEXIST && !target.exists) {
      bool other = false;
      paths_.made(target, false, other);
    }
    return outcome_of(error, step);
  }
  // A file a conversion has made is remembered before anything else can
  // fail, so that its removal finds it whatever fails next: by its
  // descriptor, or else by the name it was made under a moment ago.
  if (conversion_ && !replace && !target.exists) {
    struct stat made {};
    if (fstat(fd, &made) == 0 || lstat(target.path.c_str(), &made) == 0) {
      if (const Outcome kept = remember_made(target, made, fd); kept != Outcome::ok) {
        return kept;
      }
    }
  }
  if (Outcome outcome = finish_open(fd, step, handle); outcome != Outcome::ok) {
    return outcome;
  }
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    const int error = errno;
    ::close(handle);
    return outcome_of(error, step);
  }
  if (!target.exists) {
    // Another spelling of the name made between the lookup and the create
    // would no longer be reached by its DOS name: the create is refused as if
    // it had come first. The new empty file stays, as every file a run
    // begins does when the run fails.
    bool other = false;
    const Outcome looked = paths_.made(target, !replace, other);
    if (looked != Outcome::ok || other) {
      ::close(handle);
      return other ? Outcome::file_exists : looked;
    }
  }
  if (S_ISREG(info.st_mode)) {
    // Without memory to remember it, the new file is not handed out: its
    // descriptor is closed, not left open for the rest of the run.
    try {
      created_.insert_or_assign(handle, CreatedFile{std::string(path)});
    } catch (const std::bad_alloc&) {
      ::close(handle);
      return Outcome::insufficient_memory;
    }
  }
  return Outcome::ok;
}

Outcome HostFiles::remember_made(const HostPath& target, const struct stat& info, Handle handle) {
  if (!conversion_) {
    return Outcome::ok;
  }
  try {
    made_.push_back(MadeFile{target, info.st_dev, info.st_ino});
  } catch (const std::bad_alloc&) {
    ::close(handle);
    remove_if_same(target, info.st_dev, info.st_ino);
    return Outcome::insufficient_memory;
  }
  return Outcome::ok;
}

Outcome HostFiles::remove_if_same(const HostPath& target, dev_t device, ino_t inode) {
  struct stat named {};
  if (lstat(target.path.c_str(), &named) != 0) {
    if (errno != ENOENT) {
      return outcome_of(errno, Step::create);
    }
    paths_.removed(target);
    return Outcome::ok;
  }
  // Whatever has taken the name since is not the file made.
  if (named.st_dev != device || named.st_ino != inode) {
    return Outcome::ok;
  }
  if (unlink(target.path.c_str()) != 0 && errno != ENOENT) {
    return outcome_of(errno, Step::create);
  }
  paths_.removed(target);
  return Outcome::ok;
}

Outcome HostFiles::remove_made() {
  close_spare();
  Outcome removed = Outcome::ok;
  for (const MadeFile& made : made_) {
    const Outcome outcome = remove_if_same(made.target, made.device, made.inode);
    if (removed == Outcome::ok) {
      removed = outcome;
    }
  }
  made_.clear();
  return removed;
}

void HostFiles::close_spare() {
  if (spare_ < 0) {
    return;
  }
  created_.erase(spare_);
  ::close(spare_);
  spare_ = -1;
}

bool HostFiles::still_named(std::string_view path, Handle handle) {
  struct stat own {};
  if (fstat(handle, &own) != 0 || own.st_nlink == 0) {
    return false;
  }
  // The name as it is resolved now, whatever spelling leads to the file,
  // not followed if it is a symbolic link.
  HostPath target;
  struct stat named {};
  return paths_.resolve(path, target) == Outcome::ok && target.exists &&
         lstat(target.path.c_str(), &named) == 0 && named.st_dev == own.st_dev &&
         named.st_ino == own.st_ino;
}

Outcome HostFiles::read(Handle handle, char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  ssize_t got = -1;
  do {
    got = ::read(handle, buffer, size);
  } while (got < 0 && again_after(errno));
  if (got < 0) {
    return outcome_of(errno, Step::transfer);
  }
  count = static_cast<std::size_t>(got);
  return Outcome::ok;
}

Outcome HostFiles::write(Handle handle, const char* data, std::size_t size, std::size_t& count) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t put = ::write(handle, data + written, size - written);
    if (put < 0) {
      if (again_after(errno)) {
        continue;
      }
      // A full disk, a quota or the file-size limit: the write falls short.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        break;
      }
      count = written;
      return outcome_of(errno, Step::transfer);
    }
    if (put == 0) {
      break;
    }
    written += static_cast<std::size_t>(put);
  }
  count = written;
  return Outcome::ok;
}

Outcome HostFiles::truncate(Handle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  // A FIFO, a socket or a device holds nothing to cut.
  if (!S_ISREG(info.st_mode)) {
    return Outcome::ok;
  }
  // An empty file is not cut again: on some file systems (ext4) a cut to
  // length 0 makes the close of the file wait for its data to be written.
  if (info.st_size != 0 && ftruncate(handle, 0) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  if (lseek(handle, 0, SEEK_SET) < 0) {
    return outcome_of(errno, Step::transfer);
  }
  return Outcome::ok;
}

Outcome HostFiles::close(Handle handle) {
  close_spare();
  Outcome named = Outcome::ok;
  if (auto created = created_.find(handle); created != created_.end()) {
    if (!created->second.reused) {
      spare_ = handle;
      return Outcome::ok;
    }
    // Checked while the descriptor still holds the file, so that no file made
    // after it can pass for it.
    if (!still_named(created->second.path, handle)) {
      named = Outcome::access_denied;
    }
    created_.erase(created);
  }
  if (auto saved = terminals_.find(handle); saved != terminals_.end()) {
    tcsetattr(handle, TCSANOW, &saved->second);
    if (!conversion_) {
      ending_signals::forget_terminal(handle);
    }
    terminals_.erase(saved);
  }
  // On Linux the descriptor is released even when close is interrupted.
  if (::close(handle) != 0 && errno != EINTR) {
    return outcome_of(errno, Step::close);
  }
  return named;
}

Outcome HostFiles::is_character_device(Handle handle, bool& device) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  device = S_ISCHR(info.st_mode);
  return Outcome::ok;
}

Outcome HostFiles::set_raw_mode(Handle handle) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  // Only a terminal translates bytes; other devices are raw already.
  if (!S_ISCHR(info.st_mode) || isatty(handle) == 0) {
    return Outcome::ok;
  }
  termios settings{};
  if (tcgetattr(handle, &settings) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  // The settings before the first switch are the ones to restore.
  terminals_.try_emplace(handle, settings);
  if (!conversion_) {
    ending_signals::save_terminal(handle, settings);
  }
  make_raw(settings);
  if (tcsetattr(handle, TCSANOW, &settings) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  return Outcome::ok;
}

Outcome HostFiles::open_keyboard(Handle& handle) {
  const int fd = open_retrying("/dev/tty", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // No controlling terminal (or no terminal device at all).
    if (errno == ENXIO || errno == ENOENT || errno == ENODEV) {
      return Outcome::unknown_unit;
    }
    return outcome_of(errno, Step::open);
  }
  handle = fd;
  return Outcome::ok;
}

Outcome HostFiles::open_serial(int /*port*/, std::string_view /*settings*/, Handle& /*handle*/) {
  return Outcome::unknown_unit;
}

void HostFiles::restore_terminals() {
  for (const auto& [fd, settings] : terminals_) {
    tcsetattr(fd, TCSANOW, &settings);
    if (!conversion_) {
      ending_signals::forget_terminal(fd);
    }
  }
  terminals_.clear();
}

}  // namespace morvalin::posix
