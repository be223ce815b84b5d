#include "platform/posix/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/posix/host_errors.h"

namespace morvalin::posix {

namespace {

// The block one getdents64 call fills. Chosen by timing the listing of a
// folder of 100,000 entries (medians of 15): on ext4 37 ms with the C
// library's 32 KiB block and 26 ms with 256 KiB, on tmpfs 24 and 21 ms;
// 512 KiB and 1 MiB gained nothing more. A small folder touches only the
// first page of the block.
constexpr std::size_t listing_size = std::size_t{256} * 1024;

// Folders of these file systems ignore case themselves.
constexpr std::array<unsigned long, 5> case_blind_file_systems = {
    MSDOS_SUPER_MAGIC, 0x2011BAB0 /* exFAT */, 0xFF534D42 /* CIFS */, 0xFE534D42 /* SMB2 */,
    SMB_SUPER_MAGIC};

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

OpenFolder::OpenFolder(const std::string& path)
    : fd(open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)) {}

OpenFolder::~OpenFolder() {
  if (fd >= 0) {
    ::close(fd);
  }
}

Outcome list_entries(int folder, const std::function<void(std::string_view name)>& each) {
  const std::unique_ptr<char[]> listing(new char[listing_size]);
  for (;;) {
    const ssize_t got = getdents64(folder, listing.get(), listing_size);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return outcome_of(errno, Step::lookup);
    }
    if (got == 0) {
      return Outcome::ok;
    }
    // Records of the host's own layout (struct dirent64), read field by
    // field so that nothing depends on the listing's alignment.
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      unsigned short length = 0;
      std::memcpy(&length, listing.get() + at + offsetof(dirent64, d_reclen), sizeof length);
      const char* entry = listing.get() + at + offsetof(dirent64, d_name);
      at += length;
      each(std::string_view(entry, std::strlen(entry)));
    }
  }
}

Outcome first_other_case_listed(int folder, std::string_view name, std::string& found) {
  found.clear();
  const Outcome outcome = list_entries(folder, [&](std::string_view spelling) {
    if (spelling != name && same_ignoring_case(spelling, name) &&
        (found.empty() || spelling < found)) {
      found.assign(spelling);
    }
  });
  if (outcome != Outcome::ok) {
    found.clear();
  }
  return outcome;
}

bool ignores_case(int fd) {
  struct statfs system {};
  if (fstatfs(fd, &system) == 0) {
    for (const unsigned long magic : case_blind_file_systems) {
      if (static_cast<unsigned long>(system.f_type) == magic) {
        return true;
      }
    }
  }
  int flags = 0;
  return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

}  // namespace morvalin::posix
