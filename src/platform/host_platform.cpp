#include "platform/host_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/cp437.h"
#include "platform/ending_signals.h"

namespace morvalin {

struct HostPlatform::Terminals {
  std::map<Handle, termios> saved;
};

namespace {

// Where a host error came from; some errors mean different things at
// different steps.
enum class Step : std::uint8_t {
  lookup,      // finding a directory on the way to the final name
  open,        // opening an existing file
  create,      // creating or replacing a file
  create_new,  // creating a file that must not exist yet
  transfer,    // reading, writing, cutting, asking about a handle
  close,
};

// The one translation of host errors into DOS outcomes.
Outcome outcome_of(int error, Step step) {
  const bool opening = step == Step::open || step == Step::create || step == Step::create_new;
  const bool creating = step == Step::create || step == Step::create_new;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    // A lease or lock held by someone else refuses a non-blocking open.
    return opening ? Outcome::sharing_violation : Outcome::general_failure;
  }
  switch (error) {
    case ENOENT:
      if (step == Step::lookup) {
        return Outcome::path_not_found;
      }
      return opening ? Outcome::file_not_found : Outcome::general_failure;
    case ENOTDIR:
    case ENAMETOOLONG:
      return Outcome::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
      return Outcome::access_denied;
    case EROFS:
      return Outcome::write_protected;
    case EMFILE:
    case ENFILE:
      return Outcome::too_many_open_files;
    case ENOSPC:
    case EDQUOT:
      return creating ? Outcome::directory_full : Outcome::general_failure;
    case EEXIST:
      return step == Step::create_new ? Outcome::file_exists : Outcome::general_failure;
    case ENXIO:
    case ENODEV:
      // A FIFO opened for writing with no reader, a device that is not there.
      return Outcome::device_not_ready;
    case EIO:
    default:
      return Outcome::general_failure;
  }
}

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) {
      return false;
    }
  }
  return true;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entries of a host directory whose names equal `name` without regard to
// ASCII case, in byte order; the exact name, when present, is `exact`.
struct Matches {
  bool unlisted = false;  // the directory could not be listed
  bool exact = false;
  std::vector<std::string> others;
};

Outcome list_matches(const std::string& directory, std::string_view name, Matches& matches) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) {
    if (errno == EACCES) {
      // The directory may be passed through but not listed: only the name as
      // given can be reached, and the host decides whether it exists.
      matches.unlisted = true;
      return Outcome::ok;
    }
    return outcome_of(errno, Step::lookup);
  }
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view entry_name(entry->d_name);
    if (entry_name == name) {
      matches.exact = true;
    } else if (same_ignoring_case(entry_name, name)) {
      matches.others.emplace_back(entry_name);
    }
    errno = 0;
  }
  if (errno != 0) {
    return outcome_of(errno, Step::lookup);
  }
  return Outcome::ok;
}

// Finds the host entry that a DOS path component names in a host directory:
// the entry of exactly that name, otherwise the first in byte order of those
// that differ only in case. A component that ends in a dot (an empty
// extension) names the entry without the dot, unless an entry bears the name
// with its dot. `found` is left empty when nothing matches.
Outcome match_component(const std::string& directory, std::string_view component,
                        std::string& found) {
  found.clear();
  std::string_view name = component;
  const bool all_dots = component.find_first_not_of('.') == std::string_view::npos;
  if (!all_dots && component.back() == '.') {
    Matches with_dot;
    Outcome outcome = list_matches(directory, component, with_dot);
    if (outcome != Outcome::ok) {
      return outcome;
    }
    if (with_dot.exact) {
      found = component;
      return Outcome::ok;
    }
    name.remove_suffix(1);
  }
  Matches matches;
  Outcome outcome = list_matches(directory, name, matches);
  if (outcome != Outcome::ok) {
    return outcome;
  }
  if (matches.exact || matches.unlisted) {
    found = name;
  } else if (!matches.others.empty()) {
    found = *std::min_element(matches.others.begin(), matches.others.end());
  }
  return Outcome::ok;
}

// A DOS path turned into a host path.
struct HostPath {
  std::string path;
  bool exists = false;  // the final component matched an entry
};

// Maps "C:\A\B\NAME.EXT" onto the host's file system. The directories on the
// way must exist; the final name need not, and then stands as given.
Outcome resolve(std::string_view dos_path, HostPath& target) {
  if (dos_path.size() < 2 || (dos_path[0] != 'C' && dos_path[0] != 'c') || dos_path[1] != ':' ||
      dos_path.find('\0') != std::string_view::npos) {
    return Outcome::path_not_found;
  }
  std::vector<std::string_view> components;
  std::string_view rest = dos_path.substr(2);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) {
      ++end;
    }
    if (end > 0) {
      components.push_back(rest.substr(0, end));
    }
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
  std::string directory = "/";
  if (components.empty()) {
    target = {directory, true};
    return Outcome::ok;
  }
  std::string found;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    Outcome outcome = match_component(directory, components[i], found);
    if (outcome != Outcome::ok) {
      return outcome;
    }
    if (found.empty()) {
      return Outcome::path_not_found;
    }
    directory += found;
    struct stat info {};
    if (stat(directory.c_str(), &info) != 0) {
      return outcome_of(errno, Step::lookup);
    }
    if (!S_ISDIR(info.st_mode)) {
      return Outcome::path_not_found;
    }
    directory += '/';
  }
  std::string_view last = components.back();
  Outcome outcome = match_component(directory, last, found);
  if (outcome != Outcome::ok) {
    return outcome;
  }
  if (!found.empty()) {
    target = {directory + found, true};
    return Outcome::ok;
  }
  const bool all_dots = last.find_first_not_of('.') == std::string_view::npos;
  if (!all_dots && last.back() == '.') {
    last.remove_suffix(1);
  }
  target = {directory + std::string(last), false};
  return Outcome::ok;
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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
    return Outcome::access_denied;
  }
  handle = fd;
  return Outcome::ok;
}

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

// Terminal control sequences.
constexpr std::string_view esc = "\x1b";
constexpr std::string_view csi = "\x1b[";

std::string cursor_to(ScreenPlace at) {
  std::string out(csi);
  out += std::to_string(at.row);
  out += ';';
  out += std::to_string(at.column);
  out += 'H';
  return out;
}

// The locale's character set is UTF-8: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty names it.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
      continue;
    }
    std::string lower;
    for (const char* c = value; *c != '\0'; ++c) {
      lower.push_back(lower_ascii(*c));
    }
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

// Finds a cursor position report, ESC [ row ; column R, in what the terminal
// sent; other bytes (keys typed ahead) around it are passed over.
std::optional<ScreenPlace> parse_cursor_report(std::string_view input) {
  for (std::size_t start = input.find(csi); start != std::string_view::npos;
       start = input.find(csi, start + 1)) {
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (std::size_t i = start + csi.size(); i < input.size(); ++i) {
      const char c = input[i];
      if (c >= '0' && c <= '9' && numbers[which] < 100000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else if (c == 'R' && which == 1 && digits) {
        return ScreenPlace{numbers[0], numbers[1]};
      } else {
        break;
      }
    }
  }
  return std::nullopt;
}

// A standard stream that the run was started without is opened on the null
// device, so that no file the run opens takes its number: console bytes then
// go nowhere instead of into the output file.
void open_closed_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number is this one: the ones below it are open.
    const int null = open_retrying("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace

HostPlatform::HostPlatform(int argc, const char* const* argv)
    : terminals_(std::make_unique<Terminals>()) {
  open_closed_standard_streams();
  ending_signals::install();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      command_line_ += ' ';
    }
    command_line_ += argv[i];
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

HostPlatform::~HostPlatform() {
  release_screen();
  restore_terminals();
}

void HostPlatform::release_screen() {
  if (text_rows_ == 0) {
    return;
  }
  text_rows_ = 0;
  // Resetting the scrolling region homes the cursor: keep it where it is.
  write_screen(std::string(esc) + "7" + std::string(csi) + "r" + std::string(csi) + "0m" +
               std::string(esc) + "8");
  ending_signals::screen_ended();
}

void HostPlatform::restore_terminals() {
  for (const auto& [fd, settings] : terminals_->saved) {
    tcsetattr(fd, TCSANOW, &settings);
    ending_signals::forget_terminal(fd);
  }
  terminals_->saved.clear();
}

void HostPlatform::end_process(int /*status*/) {
  // The process ends when the run returns to main, which returns the status.
  // Exiting here, deep inside the run, would leave the run's objects and the
  // failure being handled allocated at exit.
  release_screen();
  restore_terminals();
}

Outcome HostPlatform::current_directory(char drive, std::string& directory) {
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

Outcome HostPlatform::open(std::string_view path, OpenAccess access, Handle& handle) {
  HostPath target;
  if (Outcome outcome = resolve(path, target); outcome != Outcome::ok) {
    return outcome;
  }
  if (!target.exists) {
    return Outcome::file_not_found;
  }
  if (access == OpenAccess::write) {
    if (auto created = created_.find(std::string(path)); created != created_.end()) {
      return reopen_created(created->second, target.path, handle);
    }
  }
  const int mode = access == OpenAccess::read ? O_RDONLY : O_WRONLY;
  const int fd = open_retrying(target.path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return outcome_of(errno, Step::open);
  }
  return finish_open(fd, Step::open, handle);
}

Outcome HostPlatform::create(std::string_view path, CreateMode mode, Handle& handle) {
  HostPath target;
  if (Outcome outcome = resolve(path, target); outcome != Outcome::ok) {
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
    return outcome_of(errno, step);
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
  created_.insert_or_assign(std::string(path), CreatedFile{target.path, info.st_dev, info.st_ino});
  return Outcome::ok;
}

Outcome HostPlatform::reopen_created(const CreatedFile& created, const std::string& host_path,
                                     Handle& handle) {
  // Whatever else has taken the name since (a symbolic link, another file
  // renamed onto it, a second link to another file) is left as it is.
  if (host_path != created.host_path) {
    return Outcome::access_denied;
  }
  const int fd =
      open_retrying(host_path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return errno == ELOOP ? Outcome::access_denied : outcome_of(errno, Step::open);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_dev != created.device || info.st_ino != created.inode) {
    ::close(fd);
    return Outcome::access_denied;
  }
  return finish_open(fd, Step::open, handle);
}

Outcome HostPlatform::read(Handle handle, char* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  ssize_t got = -1;
  do {
    got = ::read(handle, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return outcome_of(errno, Step::transfer);
  }
  count = static_cast<std::size_t>(got);
  return Outcome::ok;
}

Outcome HostPlatform::write(Handle handle, const char* data, std::size_t size, std::size_t& count) {
  std::size_t taken = 0;
  while (taken < size) {
    const ssize_t put = ::write(handle, data + taken, size - taken);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      // A full disk, a quota or the file-size limit: the write falls short.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        break;
      }
      count = taken;
      return outcome_of(errno, Step::transfer);
    }
    if (put == 0) {
      break;
    }
    taken += static_cast<std::size_t>(put);
  }
  count = taken;
  return Outcome::ok;
}

Outcome HostPlatform::truncate(Handle handle) {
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

Outcome HostPlatform::close(Handle handle) {
  if (auto saved = terminals_->saved.find(handle); saved != terminals_->saved.end()) {
    tcsetattr(handle, TCSANOW, &saved->second);
    ending_signals::forget_terminal(handle);
    terminals_->saved.erase(saved);
  }
  // On Linux the descriptor is released even when close is interrupted.
  if (::close(handle) != 0 && errno != EINTR) {
    return outcome_of(errno, Step::close);
  }
  return Outcome::ok;
}

Outcome HostPlatform::is_character_device(Handle handle, bool& device) {
  struct stat info {};
  if (fstat(handle, &info) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  device = S_ISCHR(info.st_mode);
  return Outcome::ok;
}

Outcome HostPlatform::set_raw_mode(Handle handle) {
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
  // The settings before the first switch are the ones to give back.
  terminals_->saved.try_emplace(handle, settings);
  ending_signals::keep_terminal(handle, settings);
  make_raw(settings);
  if (tcsetattr(handle, TCSANOW, &settings) != 0) {
    return outcome_of(errno, Step::transfer);
  }
  return Outcome::ok;
}

Outcome HostPlatform::open_keyboard(Handle& handle) {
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

Outcome HostPlatform::open_serial(int /*port*/, std::string_view /*settings*/, Handle& /*handle*/) {
  return Outcome::unknown_unit;
}

bool HostPlatform::stdin_is_console() {
  return isatty(STDIN_FILENO) != 0;
}

bool HostPlatform::stdout_is_console() {
  return isatty(STDOUT_FILENO) != 0;
}

void HostPlatform::write_stdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return;  // what standard output does not take is lost
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void HostPlatform::discard_typed_ahead() {
  if (isatty(STDIN_FILENO) != 0) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void HostPlatform::wait_for_key() {
  termios saved{};
  const bool terminal = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios one_key = saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    ending_signals::keep_terminal(STDIN_FILENO, saved);
    tcsetattr(STDIN_FILENO, TCSANOW, &one_key);
  }
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    ending_signals::forget_terminal(STDIN_FILENO);
  }
}

std::optional<ScreenSize> HostPlatform::screen_size() {
  for (const int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      return ScreenSize{size.ws_col, size.ws_row};
    }
  }
  return std::nullopt;
}

std::optional<ScreenPlace> HostPlatform::cursor_position() {
  if (isatty(STDOUT_FILENO) == 0) {
    return std::nullopt;
  }
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) {
    return std::nullopt;
  }
  // The answer comes as input from the terminal that standard output shows.
  const int fd = open_retrying(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<ScreenPlace> place;
  termios saved{};
  const pid_t foreground = tcgetpgrp(fd);
  // A job in the background would be stopped for touching the terminal.
  if ((foreground < 0 || foreground == getpgrp()) && tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 0;
    quiet.c_cc[VTIME] = 0;
    ending_signals::keep_terminal(fd, saved);
    if (tcsetattr(fd, TCSANOW, &quiet) == 0) {
      const std::string_view ask = "\x1b[6n";
      if (::write(fd, ask.data(), ask.size()) == static_cast<ssize_t>(ask.size())) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(cursor_report_wait_ms);
        std::string answer;
        while (!place) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
              deadline - std::chrono::steady_clock::now());
          if (left.count() <= 0) {
            break;
          }
          pollfd ready{fd, POLLIN, 0};
          const int polled = poll(&ready, 1, static_cast<int>(left.count()));
          if (polled < 0 && errno == EINTR) {
            continue;
          }
          if (polled <= 0) {
            break;
          }
          char buffer[64];
          const ssize_t got = ::read(fd, buffer, sizeof buffer);
          if (got < 0 && errno == EINTR) {
            continue;
          }
          if (got <= 0) {
            break;
          }
          answer.append(buffer, static_cast<std::size_t>(got));
          place = parse_cursor_report(answer);
        }
      }
      tcsetattr(fd, TCSANOW, &saved);
    }
    ending_signals::forget_terminal(fd);
  }
  ::close(fd);
  return place;
}

void HostPlatform::start_screen(int text_rows) {
  text_rows_ = text_rows;
  utf8_ = locale_is_utf8();
  ending_signals::screen_started();
  // The scrolling region (which homes the cursor), then light grey on black.
  write_screen(std::string(csi) + "1;" + std::to_string(text_rows) + "r" + std::string(csi) +
               "0;37;40m");
}

void HostPlatform::show_glyphs(ScreenPlace at, std::string_view bytes) {
  std::string out = cursor_to(at);
  for (const char byte : bytes) {
    append_cp437_glyph(out, static_cast<unsigned char>(byte), utf8_);
  }
  write_screen(out);
  ending_signals::cursor_at({at.row, at.column + static_cast<int>(bytes.size())});
}

void HostPlatform::move_cursor(ScreenPlace to) {
  write_screen(cursor_to(to));
  ending_signals::cursor_at(to);
}

void HostPlatform::scroll_text_area() {
  // An index on the bottom row of the scrolling region scrolls the region.
  write_screen(cursor_to({text_rows_, 1}) + std::string(esc) + "D");
}

void HostPlatform::clear_text_area() {
  std::string out;
  for (int row = 1; row <= text_rows_; ++row) {
    out += cursor_to({row, 1}) + std::string(csi) + "2K";
  }
  write_screen(out);
}

void HostPlatform::beep() {
  write_stdout("\a");
}

void HostPlatform::end_screen(ScreenPlace cursor) {
  text_rows_ = 0;
  write_screen(std::string(csi) + "r" + std::string(csi) + "0m" + cursor_to(cursor));
  ending_signals::screen_ended();
}

void HostPlatform::write_screen(std::string_view sequence) {
  const ending_signals::Hold hold;
  write_stdout(sequence);
}

}  // namespace morvalin
